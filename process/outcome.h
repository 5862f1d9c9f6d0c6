#pragma once
#include <QString>

namespace tln {

// The result of loading or saving, as a value: the routines never throw and
// never end the program.
class Outcome {
public:
    enum class Status {
        Done, // the file was read or stored
        NoFile, // the path was empty: nothing was touched
        Failed, // message() says why, and whether the file was changed
        Changed, // a save found the file changed since it was loaded and wrote nothing
    };

    static Outcome done() { return Outcome(Status::Done, {}); }
    static Outcome noFile() { return Outcome(Status::NoFile, {}); }
    static Outcome failed(QString message) { return Outcome(Status::Failed, std::move(message)); }
    static Outcome changed(QString message) { return Outcome(Status::Changed, std::move(message)); }

    Status status() const { return m_status; }
    bool ok() const { return m_status == Status::Done; }
    bool failed() const { return m_status == Status::Failed; }
    // A sentence naming the file and the reason, for the user.
    const QString &message() const { return m_message; }

private:
    Outcome(Status s, QString m) : m_status(s), m_message(std::move(m)) { }
    Status m_status;
    QString m_message;
};

} // namespace tln
