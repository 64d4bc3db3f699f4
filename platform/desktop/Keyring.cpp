#include "platform/desktop/Keyring.h"

#include "platform/Seams.h"
#include "platform/time/Clock.h"

#include <QCoreApplication>
#include <QThread>
#include <qt6keychain/keychain.h>

#include <condition_variable>
#include <memory>
#include <mutex>

namespace {

// QtKeychain runs its jobs one at a time through the event loop of the thread that starts them,
// and the Secret Service answers asynchronously. A thread of the keyring's own runs those jobs, so
// a caller on any thread (one with no event loop, or the user-interface thread, whose loop must
// not be re-entered) only waits, bounded, for its answer.
class KeyringThread {
public:
    KeyringThread() {
        m_thread.setObjectName(QStringLiteral("keyring"));
        m_thread.start();
        m_context.moveToThread(&m_thread);
    }
    QObject* Context() { return &m_context; }

private:
    QThread m_thread;
    QObject m_context;
};

KeyringThread& Thread() {
    // Never destroyed: a worker abandoned at the program's end may still ask for a secret.
    static auto* thread = new KeyringThread;
    return *thread;
}

// What a caller and the job share: the job may finish after the caller has stopped waiting.
struct Pending {
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
    KeyringResult result;
};

KeyringStatus StatusOf(QKeychain::Error error) {
    switch (error) {
    case QKeychain::NoError:
        return KeyringStatus::Ok;
    case QKeychain::EntryNotFound:
        return KeyringStatus::NotFound;
    case QKeychain::AccessDeniedByUser:
    case QKeychain::AccessDenied:
        return KeyringStatus::Refused;
    case QKeychain::NoBackendAvailable:
    case QKeychain::NotImplemented:
        return KeyringStatus::NoKeyring;
    case QKeychain::CouldNotDeleteEntry:
    case QKeychain::OtherError:
        return KeyringStatus::Failed;
    }
    return KeyringStatus::Failed;
}

enum class Operation { Read, Write, Remove };

class DesktopKeyring : public Keyring {
public:
    KeyringResult Read(const QString& service, const QString& key) override {
        return Run(Operation::Read, service, key, QString());
    }
    KeyringResult Write(const QString& service, const QString& key, const QString& text) override {
        return Run(Operation::Write, service, key, text);
    }
    KeyringResult Remove(const QString& service, const QString& key) override {
        return Run(Operation::Remove, service, key, QString());
    }

private:
    static KeyringResult Run(Operation operation, const QString& service, const QString& key,
                             const QString& text) {
        if (!QCoreApplication::instance())
            return {KeyringStatus::NoKeyring, QString(), QStringLiteral("no application object")};
        auto pending = std::make_shared<Pending>();
        QMetaObject::invokeMethod(Thread().Context(), [=] {
            QKeychain::Job* job = nullptr;
            if (operation == Operation::Read) {
                job = new QKeychain::ReadPasswordJob(service);
            } else if (operation == Operation::Write) {
                auto* write = new QKeychain::WritePasswordJob(service);
                write->setTextData(text);
                job = write;
            } else {
                job = new QKeychain::DeletePasswordJob(service);
            }
            job->setAutoDelete(true);
            job->setInsecureFallback(false); // the settings file is the product's fallback, not the library's
            job->setKey(key);
            QObject::connect(job, &QKeychain::Job::finished, [=](QKeychain::Job* finished) {
                KeyringResult result;
                result.status = StatusOf(finished->error());
                if (result.status != KeyringStatus::Ok)
                    result.why = finished->errorString();
                else if (auto* read = qobject_cast<QKeychain::ReadPasswordJob*>(finished))
                    result.text = read->textData();
                std::lock_guard lock(pending->mutex);
                pending->result = std::move(result);
                pending->done = true;
                pending->cv.notify_all();
            });
            job->start();
        });
        std::unique_lock lock(pending->mutex);
        if (!GetClock().WaitFor(lock, pending->cv, KEYRING_WAIT_MS, [&] { return pending->done; }))
            return {KeyringStatus::TimedOut, QString(),
                    QStringLiteral("no answer within %1 s").arg(KEYRING_WAIT_MS / 1000)};
        return pending->result;
    }
};

} // namespace

std::shared_ptr<Keyring> GetKeyring() {
    if (std::shared_ptr<Keyring> seam = CurrentSeams().keyring)
        return seam;
    // Never destroyed, like the thread its jobs run on.
    static const auto& desktop = *new std::shared_ptr<Keyring>(std::make_shared<DesktopKeyring>());
    return desktop;
}

QString KeyringStatusText(KeyringStatus status) {
    switch (status) {
    case KeyringStatus::Ok:
        return QStringLiteral("done");
    case KeyringStatus::NotFound:
        return QStringLiteral("no such item");
    case KeyringStatus::NoKeyring:
        return QStringLiteral("no keyring on the session bus");
    case KeyringStatus::Refused:
        return QStringLiteral("the keyring refused access");
    case KeyringStatus::Failed:
        return QStringLiteral("the keyring failed");
    case KeyringStatus::TimedOut:
        return QStringLiteral("the keyring did not answer in time");
    }
    return QString();
}
