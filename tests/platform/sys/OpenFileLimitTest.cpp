// The soft limit of open files goes up to the hard one, and with it the
// number of descriptors the process can really open.
#include "platform/sys/OpenFileLimit.h"

#include "tests/support/ForkedChild.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <vector>

namespace {

// Descriptors that can be opened beyond those already open.
int OpenableDescriptors()
{
    std::vector<int> opened;
    for (int handle; (handle = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
        opened.push_back(handle);
    for (int handle : opened)
        ::close(handle);
    return static_cast<int>(opened.size());
}

} // namespace

TEST(OpenFileLimit, TheSoftLimitIsRaisedToTheHardOne)
{
    struct TCase {
        rlim_t Soft, Hard;
    };
    for (const TCase c : {TCase{64, 2048}, TCase{256, 256}}) {
        SCOPED_TRACE(std::to_string(c.Soft) + "/" + std::to_string(c.Hard));
        const int code = RunInChild([c] {
            rlimit limit{c.Soft, c.Hard};
            if (::setrlimit(RLIMIT_NOFILE, &limit) != 0)
                return 10;
            if (OpenableDescriptors() >= static_cast<int>(c.Soft))
                return 11;
            RaiseOpenFileLimit();
            if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur != c.Hard || limit.rlim_max != c.Hard)
                return 12;
            // Only the few already open are missing from the hard limit.
            return OpenableDescriptors() > static_cast<int>(c.Hard) - 64 ? 0 : 13;
        });
        EXPECT_EQ(code, 0);
    }
}
