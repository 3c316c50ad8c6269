#pragma once

#include <QString>

#include <utility>

namespace platform {

// The most-derived class name of an exception family whose constructors log: each class hands its name down
// through a protected constructor, because a virtual call from the root's constructor would only see the root.
struct ExceptionClassTag {
    const char16_t* name;
};

// Appends the creation line of an exception to folder + logFileName; an empty folder means the program folder.
// The folder text is used as given (the file name is glued to it). Never throws: a lost line is reported on the
// diagnostic output, so a broken log cannot take the place of the failure being raised.
void logExceptionCreation(const QString& folder, const QString& logFileName, const QString& className,
                          const QString& message);

// The root of an exception family whose constructors log: Base (platform::Exception or a family's plain root) with
// the class name handed down by the most-derived class and the family branch's log file. Building one appends the
// creation line; copies and rethrows write nothing.
template <typename Base> class LoggedException : public Base {
public:
    [[nodiscard]] QString className() const override { return m_className; }
    [[nodiscard]] const QString& logFileName() const { return m_logFileName; }

protected:
    LoggedException(const QString& msg, const QString& aPathLog, ExceptionClassTag tag, QString logFileName)
        : Base(msg)
        , m_logFileName(std::move(logFileName))
        , m_className(QString::fromUtf16(tag.name))
    {
        logExceptionCreation(aPathLog, m_logFileName, m_className, msg);
    }

private:
    QString m_logFileName;
    QString m_className;
};

} // namespace platform

// Declares a leaf of a logging exception family: the public constructor names the class, the protected one lets a
// subclass name itself instead. The parent must offer the same two constructors.
#define PLATFORM_LOGGED_EXCEPTION(Name, Parent)                                                                        \
    class Name : public Parent {                                                                                       \
    public:                                                                                                            \
        Name(const QString& msg, const QString& aPathLog)                                                              \
            : Parent(msg, aPathLog, ::platform::ExceptionClassTag{u## #Name})                                          \
        {                                                                                                              \
        }                                                                                                              \
                                                                                                                       \
    protected:                                                                                                         \
        Name(const QString& msg, const QString& aPathLog, ::platform::ExceptionClassTag tag)                           \
            : Parent(msg, aPathLog, tag)                                                                               \
        {                                                                                                              \
        }                                                                                                              \
    };

// Declares a branch of a logging exception family: like PLATFORM_LOGGED_EXCEPTION, with its own log file (a string
// literal). The parent must offer the protected constructor that takes the log file name.
#define PLATFORM_LOGGED_EXCEPTION_BRANCH(Name, Parent, LogFileName)                                                    \
    class Name : public Parent {                                                                                       \
    public:                                                                                                            \
        Name(const QString& msg, const QString& aPathLog)                                                              \
            : Name(msg, aPathLog, ::platform::ExceptionClassTag{u## #Name})                                            \
        {                                                                                                              \
        }                                                                                                              \
                                                                                                                       \
    protected:                                                                                                         \
        Name(const QString& msg, const QString& aPathLog, ::platform::ExceptionClassTag tag)                           \
            : Parent(msg, aPathLog, tag, QStringLiteral(LogFileName))                                                  \
        {                                                                                                              \
        }                                                                                                              \
    };
