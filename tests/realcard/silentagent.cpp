// A polkit authentication agent that shows a prompt nobody answers, as a
// desktop's password dialog left open, or one that the owner answers:
//
//   realcard_silent_agent [--answer-after MS] LOG DEVICE -- PROGRAM ARGUMENTS...
//
// It registers for this very process (polkit's unix-process subject), which
// then becomes PROGRAM: every check PROGRAM asks with interaction reaches the
// agent. Each request is written to LOG as "begin ACTION mounted|unmounted"
// (whether DEVICE was mounted when the prompt came) and each cancellation
// as "cancel ACTION". The agent ends with PROGRAM, once polkit has cancelled
// what PROGRAM asked.
//
// With --answer-after, each prompt is answered MS after it came, as the
// first identity it offers ("answer ACTION" in LOG). polkit takes answers
// from root alone: the agent is then a set-user-ID copy owned by root, which
// keeps root's rights for its own side and gives them up for PROGRAM.
#include <QByteArray>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVirtualObject>
#include <QFile>
#include <QHash>
#include <QTimer>
#include <QVariantMap>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <string>

struct Subject {
    QString kind;
    QVariantMap details;
};
Q_DECLARE_METATYPE(Subject)

QDBusArgument &operator<<(QDBusArgument &argument, const Subject &subject)
{
    argument.beginStructure();
    argument << subject.kind << subject.details;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, Subject &subject)
{
    argument.beginStructure();
    argument >> subject.kind >> subject.details;
    argument.endStructure();
    return argument;
}

namespace {

const QString agentPath = QStringLiteral("/org/velmor/test/SilentAgent");

void logLine(const QString &log, const QString &line)
{
    QFile file(log);
    if (file.open(QIODevice::WriteOnly | QIODevice::Append))
        file.write(line.toUtf8() + '\n');
}

// When the process started, in clock ticks since boot (field 22 of its
// stat): polkit tells processes by pid and start time.
quint64 startTime(pid_t pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = stat.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    // Fields from the third on.
    return fields.size() > 19 ? fields.at(19).toULongLong() : 0;
}

bool mounted(const QString &device)
{
    struct stat node {};
    if (::stat(QFile::encodeName(device).constData(), &node) != 0)
        return false;
    QFile info(QStringLiteral("/proc/self/mountinfo"));
    if (!info.open(QIODevice::ReadOnly))
        return false;
    const QByteArray wanted = QByteArray::number(major(node.st_rdev)) + ':' + QByteArray::number(minor(node.st_rdev));
    for (const QByteArray &line : info.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() > 2 && fields.at(2) == wanted)
            return true;
    }
    return false;
}

class SilentAgent : public QDBusVirtualObject {
public:
    SilentAgent(QString log, QString device, int answerMs)
        : log_(std::move(log)), device_(std::move(device)), answerMs_(answerMs)
    {
    }

    QString introspect(const QString &) const override
    {
        return QStringLiteral(
            "<interface name=\"org.freedesktop.PolicyKit1.AuthenticationAgent\">"
            "<method name=\"BeginAuthentication\"><arg type=\"s\" direction=\"in\"/><arg type=\"s\" direction=\"in\"/>"
            "<arg type=\"s\" direction=\"in\"/><arg type=\"a{ss}\" direction=\"in\"/><arg type=\"s\" direction=\"in\"/>"
            "<arg type=\"a(sa{sv})\" direction=\"in\"/></method>"
            "<method name=\"CancelAuthentication\"><arg type=\"s\" direction=\"in\"/></method></interface>");
    }

    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        const QList<QVariant> arguments = message.arguments();
        if (message.member() == QLatin1String("BeginAuthentication") && arguments.size() == 6) {
            // Without an answer the request stays open until polkit cancels it.
            const QString action = arguments.at(0).toString();
            const QString cookie = arguments.at(4).toString();
            pending_.insert(cookie, {action, message});
            write("begin " + action + (mounted(device_) ? " mounted" : " unmounted"));
            if (answerMs_ >= 0) {
                QList<Subject> identities;
                arguments.at(5).value<QDBusArgument>() >> identities;
                QTimer::singleShot(answerMs_, [this, connection, cookie, identities] {
                    answer(connection, cookie, identities);
                });
            }
            return true;
        }
        if (message.member() == QLatin1String("CancelAuthentication") && arguments.size() == 1) {
            const auto request = pending_.take(arguments.at(0).toString());
            write("cancel " + request.first);
            if (request.second.type() == QDBusMessage::MethodCallMessage)
                connection.send(request.second.createErrorReply(
                    QStringLiteral("org.freedesktop.PolicyKit1.Error.Cancelled"), QStringLiteral("cancelled")));
            connection.send(message.createReply());
            return true;
        }
        return false;
    }

    bool idle() const { return pending_.isEmpty(); }

private:
    void write(const QString &line) { logLine(log_, line); }

    // What polkit's own helper does once the password was right: the answer
    // for the cookie, then the end of the request.
    void answer(QDBusConnection connection, const QString &cookie, const QList<Subject> &identities)
    {
        if (!pending_.contains(cookie))
            return;
        const auto request = pending_.take(cookie);
        QDBusMessage response = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.PolicyKit1"), QStringLiteral("/org/freedesktop/PolicyKit1/Authority"),
            QStringLiteral("org.freedesktop.PolicyKit1.Authority"), QStringLiteral("AuthenticationAgentResponse2"));
        const Subject root{QStringLiteral("unix-user"), {{QStringLiteral("uid"), quint32(0)}}};
        response.setArguments({quint32(::getuid()), cookie, QVariant::fromValue(identities.value(0, root))});
        const QDBusMessage reply = connection.call(response);
        write(reply.type() == QDBusMessage::ReplyMessage ? "answer " + request.first
                                                         : "error: not answered: " + reply.errorMessage());
        connection.send(request.second.createReply());
    }

    QString log_, device_;
    int answerMs_;
    QHash<QString, QPair<QString, QDBusMessage>> pending_;
};

// The agent's side, in the child: registers for program, says so on ready,
// serves until program is gone and nothing it asked is open.
int serve(int argc, char *argv[], const char *logPath, const char *device, int answerMs, pid_t program, uid_t user,
          int ready)
{
    QCoreApplication app(argc, argv);
    qDBusRegisterMetaType<Subject>();
    qDBusRegisterMetaType<QList<Subject>>();
    QDBusConnection bus = QDBusConnection::systemBus();
    const QString log = QString::fromLocal8Bit(logPath);
    SilentAgent agent(log, QString::fromLocal8Bit(device), answerMs);
    if (!bus.registerVirtualObject(agentPath, &agent)) {
        logLine(log, QStringLiteral("error: cannot serve on the system bus"));
        return 1;
    }
    const Subject subject{QStringLiteral("unix-process"),
                          {{QStringLiteral("pid"), quint32(program)},
                           {QStringLiteral("start-time"), startTime(program)},
                           {QStringLiteral("uid"), qint32(user)}}};
    QDBusMessage registration = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.PolicyKit1"), QStringLiteral("/org/freedesktop/PolicyKit1/Authority"),
        QStringLiteral("org.freedesktop.PolicyKit1.Authority"), QStringLiteral("RegisterAuthenticationAgent"));
    registration.setArguments({QVariant::fromValue(subject), QStringLiteral("C"), agentPath});
    const QDBusMessage reply = bus.call(registration);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        logLine(log, QStringLiteral("error: not registered: ") + reply.errorMessage());
        return 1;
    }
    if (::write(ready, "R", 1) != 1)
        return 1;
    ::close(ready);
    // Once the program is gone, polkit cancels what it still asked: the
    // agent waits for that (a few seconds at most) before it ends.
    QTimer watch;
    int gone = 0;
    QObject::connect(&watch, &QTimer::timeout, &app, [&app, &agent, &gone, program] {
        if (::getppid() == program)
            return;
        if (agent.idle() || ++gone > 50)
            app.quit();
    });
    watch.start(100);
    return app.exec();
}

} // namespace

int main(int argc, char *argv[])
{
    int answerMs = -1;
    int first = 1;
    if (argc > 2 && std::string(argv[1]) == "--answer-after") {
        answerMs = std::atoi(argv[2]);
        first = 3;
    }
    if (argc < first + 4 || std::string(argv[first + 2]) != "--") {
        std::fprintf(stderr, "usage: %s [--answer-after MS] LOG DEVICE -- PROGRAM ARGUMENTS...\n", argv[0]);
        return 2;
    }
    // The program's user; the agent's, root where this is a set-user-ID copy.
    const uid_t user = ::getuid();
    const gid_t group = ::getgid();
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0)
        return 2;
    const pid_t program = ::getpid();
    const pid_t agent = ::fork();
    if (agent < 0)
        return 2;
    if (agent == 0) {
        ::close(pipe[0]);
        if (::geteuid() == 0 && ::setresuid(0, 0, 0) != 0)
            ::_exit(2);
        // The program's standard streams are the program's alone.
        const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        for (const int stream : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
            if (null >= 0)
                ::dup2(null, stream);
        }
        ::_exit(serve(argc, argv, argv[first], argv[first + 1], answerMs, program, user, pipe[1]));
    }
    ::close(pipe[1]);
    char ready = 0;
    if (::read(pipe[0], &ready, 1) != 1 || ready != 'R') {
        std::fprintf(stderr, "silent agent: the agent did not start (see %s)\n", argv[first]);
        return 4;
    }
    ::close(pipe[0]);
    if (::setresgid(group, group, group) != 0 || ::setresuid(user, user, user) != 0) {
        std::perror("silent agent: setresuid");
        return 4;
    }
    ::execv(argv[first + 3], argv + first + 3);
    std::perror("silent agent: exec");
    return 4;
}
