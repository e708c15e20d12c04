// Named shared memory: an area is opened only when it belongs to this user alone; one that
// another user made, or that other users may open by its mode, is refused.
#include "platform/posix/shared_memory.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

// Makes a one-page object under name with the given mode, owned by uid when given.
bool Plant(const std::string& name, mode_t mode, int uid = -1) {
    shm_unlink(name.c_str());
    int fd = shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL, mode);
    if (fd < 0) return false;
    bool ok = fchmod(fd, mode) == 0 && ftruncate(fd, 4096) == 0 &&
              (uid < 0 || fchown(fd, static_cast<uid_t>(uid), static_cast<gid_t>(-1)) == 0);
    close(fd);
    return ok;
}

TEST(SharedMemory, OnlyThisUsersOwnAreaOpens) {
    const std::string name = SharedAreaName("kr-shm-test");
    SharedArea made, opened;
    ASSERT_EQ(CreateSharedArea(name, 4096, &made), 0);
    EXPECT_EQ(OpenSharedArea(name, &opened), 0);
    EXPECT_EQ(opened.size, 4096u);
    ReleaseSharedArea(&opened, 0);
    ReleaseSharedArea(&made, 1);

    ASSERT_TRUE(Plant(name, 0644));
    EXPECT_EQ(OpenSharedArea(name, &opened), -1) << "open to other users by its mode";
    if (geteuid() == 0) {
        ASSERT_TRUE(Plant(name, 0600, 65534));
        EXPECT_EQ(OpenSharedArea(name, &opened), -1) << "owned by another user";
    }
    shm_unlink(name.c_str());
}

}  // namespace
