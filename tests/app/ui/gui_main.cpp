// The main of the window tests: a QApplication (offscreen unless a display is asked for), libraries initialised once.
#include "corvix/libraryinit.h"

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    corvix::initLibraries();
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    corvix::shutdownLibraries();
    return result;
}
