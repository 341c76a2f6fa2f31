#pragma once

// Makes every write past `bytes` fail for its lifetime, as a full disk would,
// so tests can check that a failed save leaves the old file whole. Works on
// POSIX systems (also as root, where folder permissions do not stop writes).
#if defined(Q_OS_UNIX) || defined(__unix__)
#include <csignal>
#include <sys/resource.h>

class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        if (getrlimit(RLIMIT_FSIZE, &m_old) == 0) {
            rlimit limit = m_old;
            limit.rlim_cur = bytes;
            m_active = setrlimit(RLIMIT_FSIZE, &limit) == 0;
        }
    }
    ~FileSizeLimit()
    {
        if (m_active)
            setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }
    bool active() const { return m_active; }

private:
    rlimit m_old {};
    bool m_active = false;
    void (*m_oldHandler)(int) = nullptr;
};
#else
class FileSizeLimit
{
public:
    explicit FileSizeLimit(unsigned long long) {}
    bool active() const { return false; }
};
#endif
