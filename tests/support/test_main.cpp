// One main for every test executable: the libraries are initialised once, before any test or thread starts.
#include "corvix/libraryinit.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    corvix::initLibraries();
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    corvix::shutdownLibraries();
    return result;
}
