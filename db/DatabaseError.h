// EDatabaseError: every failure of the engine. what() is a message fit to show a user and never
// holds a password; reason() tells callers what kind of failure it is, so that a caller can ask
// for a password only when the file has one, or choose an exit code, without reading the text.
#pragma once

#include <stdexcept>
#include <string>

namespace DatabaseAccess {

class EDatabaseError : public std::runtime_error {
public:
    enum class Reason {
        Other,          // the statement, the engine or anything else
        CannotOpen,     // the file is missing, unreadable or no regular file
        NotADatabase,   // not an Access database, or one of a kind this program does not read
        PasswordNeeded, // the file has a database password and none was given
        WrongPassword,  // the password given is not the file's
        Damaged,        // the file's structures contradict themselves or lie outside it
        Changed         // the file shrank or was rewritten while it was being read
    };

    explicit EDatabaseError(const std::string &message, Reason reason = Reason::Other)
        : std::runtime_error(message), reason_(reason)
    {
    }
    explicit EDatabaseError(const char *message, Reason reason = Reason::Other)
        : std::runtime_error(message), reason_(reason)
    {
    }

    // An error about the database file itself, whose message is before + file in double quotes +
    // after. file is the name the engine knows the file by (its last path component), so that a
    // caller that knows more of the path can say it instead (messageNaming).
    static EDatabaseError AboutFile(Reason reason, const std::string &before, const std::string &file,
                                    const std::string &after)
    {
        EDatabaseError e(before + "\"" + file + "\"" + after, reason);
        e.before_ = before;
        e.file_ = file;
        e.after_ = after;
        return e;
    }

    Reason reason() const { return reason_; }
    // The file the message names, or empty when it names none.
    const std::string &file() const { return file_; }
    // The message with the file named as path; what() when it names no file.
    std::string messageNaming(const std::string &path) const
    {
        return file_.empty() ? std::string(what()) : before_ + "\"" + path + "\"" + after_;
    }

private:
    Reason reason_;
    std::string before_, file_, after_;
};

} // namespace DatabaseAccess
