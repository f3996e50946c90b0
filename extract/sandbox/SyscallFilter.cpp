#include "extract/sandbox/SyscallFilter.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <seccomp.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace extract::sandbox {

namespace {

class Context
{
public:
    Context() : m_context(seccomp_init(SCMP_ACT_ERRNO(EPERM))) {}
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;
    ~Context()
    {
        if (m_context)
            seccomp_release(m_context);
    }
    scmp_filter_ctx get() const
    {
        return m_context;
    }

private:
    scmp_filter_ctx m_context;
};

std::string failure(const char* what, int code)
{
    return std::string(what) + ": " + std::strerror(code < 0 ? -code : code);
}

} // namespace

std::string installSyscallFilter()
{
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        return failure("no new privileges", errno);
    const Context context;
    if (!context.get())
        return "the system-call filter cannot be made";
    scmp_filter_ctx filter = context.get();

    int rc = 0;
    const auto allow = [&](int call) {
        if (rc == 0)
            rc = seccomp_rule_add(filter, SCMP_ACT_ALLOW, call, 0);
    };
    // Reading what it holds: the descriptors it is handed and those it was started with.
    for (const int call : {SCMP_SYS(read), SCMP_SYS(readv), SCMP_SYS(pread64), SCMP_SYS(preadv), SCMP_SYS(preadv2),
                           SCMP_SYS(lseek), SCMP_SYS(fstat), SCMP_SYS(close), SCMP_SYS(fcntl)})
        allow(call);
    // Memory.
    for (const int call :
         {SCMP_SYS(brk), SCMP_SYS(mmap), SCMP_SYS(munmap), SCMP_SYS(mremap), SCMP_SYS(mprotect), SCMP_SYS(madvise)})
        allow(call);
    // Threads (the mbox reader parses on two) and their clocks, waits and signal masks.
    for (const int call :
         {SCMP_SYS(futex), SCMP_SYS(set_robust_list), SCMP_SYS(rseq), SCMP_SYS(rt_sigprocmask), SCMP_SYS(rt_sigreturn),
          SCMP_SYS(sched_yield), SCMP_SYS(sched_getaffinity), SCMP_SYS(getpid), SCMP_SYS(gettid),
          SCMP_SYS(clock_gettime), SCMP_SYS(clock_getres), SCMP_SYS(gettimeofday), SCMP_SYS(clock_nanosleep),
          SCMP_SYS(nanosleep), SCMP_SYS(getrandom), SCMP_SYS(restart_syscall), SCMP_SYS(exit), SCMP_SYS(exit_group)})
        allow(call);
    // A thread, never a new process: clone only with CLONE_THREAD; clone3 hides its flags from a filter, and the
    // C library falls back to clone when it is missing.
    if (rc == 0)
        rc = seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(clone), 1,
                              SCMP_A0(SCMP_CMP_MASKED_EQ, CLONE_THREAD, CLONE_THREAD));
    if (rc == 0)
        rc = seccomp_rule_add(filter, SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(clone3), 0);
    // fstat() of the C library is fstatat(fd, "", AT_EMPTY_PATH): the descriptor itself, no name.
    if (rc == 0)
        rc = seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(newfstatat), 1,
                              SCMP_A3(SCMP_CMP_MASKED_EQ, AT_EMPTY_PATH, AT_EMPTY_PATH));
    if (rc == 0)
        rc = seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(statx), 1,
                              SCMP_A2(SCMP_CMP_MASKED_EQ, AT_EMPTY_PATH, AT_EMPTY_PATH));
    // Writing to what it holds: its socket, its scratch file (emptied with ftruncate) and /dev/null; every other
    // descriptor it holds is open for reading only. A signal only to itself (abort()).
    for (const int call : {SCMP_SYS(write), SCMP_SYS(writev), SCMP_SYS(pwrite64), SCMP_SYS(ftruncate)})
        allow(call);
    if (rc == 0)
        rc = seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(recvmsg), 1, SCMP_A0(SCMP_CMP_EQ, EngineSocket));
    if (rc == 0)
        rc = seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(tgkill), 1,
                              SCMP_A0(SCMP_CMP_EQ, static_cast<scmp_datum_t>(::getpid())));
    // On every thread of the process, should a library have started one, or not at all.
    if (rc == 0)
        rc = seccomp_attr_set(filter, SCMP_FLTATR_CTL_TSYNC, 1);
    if (rc != 0)
        return failure("system-call filter", rc);
    rc = seccomp_load(filter);
    if (rc != 0)
        return failure("seccomp", rc);
    return {};
}

} // namespace extract::sandbox
