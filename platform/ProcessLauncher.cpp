#include "ProcessLauncher.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

DWORD StartDetachedProcess(const QString& strProgram, const QStringList& args, const QString& strWorkingDir)
{
    if (strProgram.isEmpty())
        return ENOENT;

    // Everything the child needs is prepared before fork: after it only
    // async-signal-safe calls are allowed.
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

    // The grandchild reports a failed exec through this pipe; a successful
    // exec closes it (O_CLOEXEC) without writing.
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return static_cast<DWORD>(errno);

    const pid_t child = fork();
    if (child < 0) {
        const int e = errno;
        close(fds[0]);
        close(fds[1]);
        return static_cast<DWORD>(e);
    }
    if (child == 0) {
        close(fds[0]);
        setsid();
        const pid_t grandchild = fork();
        if (grandchild < 0) {
            int e = errno;
            (void)!write(fds[1], &e, sizeof e);
            _exit(1);
        }
        if (grandchild > 0)
            _exit(0);
        if (!dir.isEmpty() && chdir(dir.constData()) != 0) {
            int e = errno;
            (void)!write(fds[1], &e, sizeof e);
            _exit(127);
        }
        execv(program.constData(), argv.data());
        int e = errno;
        (void)!write(fds[1], &e, sizeof e);
        _exit(127);
    }

    close(fds[1]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    int nError = 0;
    ssize_t n;
    do {
        n = read(fds[0], &nError, sizeof nError);
    } while (n < 0 && errno == EINTR);
    close(fds[0]);
    if (n == static_cast<ssize_t>(sizeof nError))
        return static_cast<DWORD>(nError);
    return 0;
}
