#include "ProcessLauncher.h"

#include <QCoreApplication>
#include <QFile>
#include <QSocketNotifier>

#include <cerrno>
#include <mutex>
#include <sched.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

// A started program is our child until it ends: its end is collected as soon
// as it comes (a process descriptor says when), so no zombie stays behind
// and nothing wakes up to look for one.
void ReapWhenDone(pid_t pid)
{
    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0) {
        // No process descriptors: the ended ones are collected with the next start.
        static std::mutex s_mutex;
        static std::vector<pid_t> s_pending;
        std::lock_guard lock(s_mutex);
        std::erase_if(s_pending, [](pid_t p) { return ::waitpid(p, nullptr, WNOHANG) == p; });
        s_pending.push_back(pid);
        return;
    }
    // Owned by the application, so one still waiting when the agent ends goes with it.
    auto* pNotifier = new QSocketNotifier(fd, QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(pNotifier, &QSocketNotifier::activated, pNotifier, [pNotifier, fd, pid] {
        ::waitpid(pid, nullptr, WNOHANG);
        pNotifier->setEnabled(false);
        pNotifier->deleteLater();
        ::close(fd);
    });
}

} // namespace

DWORD StartDetachedProcess(const QString& strProgram, const QStringList& args, const QString& strWorkingDir)
{
    if (strProgram.isEmpty())
        return ENOENT;
    const QByteArray program = QFile::encodeName(strProgram);
    const QByteArray dir = QFile::encodeName(strWorkingDir);
    std::vector<QByteArray> argStore;
    argStore.push_back(program);
    for (const QString& a : args)
        argStore.push_back(a.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& a : argStore)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    // One spawn (a vfork and an exec, no copy of the agent's memory), in a
    // session of its own so that it outlives the agent and the terminal; a
    // failed exec comes back as the result.
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    if (!dir.isEmpty())
        posix_spawn_file_actions_addchdir_np(&actions, dir.constData());
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    sigset_t noSignals;
    sigemptyset(&noSignals);
    posix_spawnattr_setsigmask(&attributes, &noSignals);
    sigset_t defaults;
    sigfillset(&defaults);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    pid_t pid = 0;
    const int nError = posix_spawn(&pid, program.constData(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (nError != 0)
        return static_cast<DWORD>(nError);
    // The program is started for someone waiting on it: let it go on with
    // its start before our own follow-up work. Woken on the core the exec
    // ran on, we would otherwise hold that core while the program waits.
    ::sched_yield();
    ReapWhenDone(pid);
    return 0;
}
