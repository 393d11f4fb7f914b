#include "core/fdio.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <utility>

namespace plenko {
namespace {

bool isOpen(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

int openNull() {
  const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  EXPECT_GE(fd, 0);
  return fd;
}

TEST(OwnedFd, ClosesWhatItHoldsWhenItGoesOrTakesAnother) {
  const int first = openNull();
  const int second = openNull();
  {
    ownedFd f{first};
    EXPECT_TRUE(f);
    EXPECT_EQ(f.get(), first);
    f.reset(second);
    EXPECT_FALSE(isOpen(first));
    EXPECT_EQ(f.get(), second);
    f.reset(second);  // the same descriptor again: still held, not closed under the owner
    EXPECT_TRUE(isOpen(second));
  }
  EXPECT_FALSE(isOpen(second));

  ownedFd none;
  EXPECT_FALSE(none);
  EXPECT_EQ(none.get(), -1);
  EXPECT_EQ(none.close(), 0);
}

TEST(OwnedFd, MovingHandsTheDescriptorOnAndOnlyTheNewOwnerClosesIt) {
  const int fd = openNull();
  ownedFd keeper;
  {
    ownedFd first{fd};
    ownedFd second{std::move(first)};
    EXPECT_FALSE(first);
    EXPECT_EQ(second.get(), fd);
    keeper = std::move(second);
  }  // both earlier owners end here
  EXPECT_TRUE(isOpen(fd));
  EXPECT_EQ(keeper.get(), fd);

  // An owner assigned another descriptor closes the one it had.
  const int other = openNull();
  keeper = ownedFd{other};
  EXPECT_FALSE(isOpen(fd));
  EXPECT_TRUE(isOpen(other));
  keeper.reset();
  EXPECT_FALSE(isOpen(other));
}

TEST(OwnedFd, ReleaseHandsTheDescriptorToTheCaller) {
  const int fd = openNull();
  {
    ownedFd f{fd};
    EXPECT_EQ(f.release(), fd);
    EXPECT_FALSE(f);
  }
  EXPECT_TRUE(isOpen(fd));
  ::close(fd);
}

TEST(OwnedFd, CloseAnswersWhatTheSystemAnswered) {
  ownedFd f{openNull()};
  const int fd = f.get();
  EXPECT_EQ(f.close(), 0);
  EXPECT_FALSE(f);
  EXPECT_FALSE(isOpen(fd));

  // A descriptor that was closed behind the owner's back: the failure shows, once.
  ownedFd stale{openNull()};
  ::close(stale.get());
  errno = 0;
  EXPECT_EQ(stale.close(), -1);
  EXPECT_EQ(errno, EBADF);
  EXPECT_FALSE(stale);
  EXPECT_EQ(stale.close(), 0);
}

}  // namespace
}  // namespace plenko
