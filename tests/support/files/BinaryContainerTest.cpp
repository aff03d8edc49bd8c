// Owning and non-owning byte containers.
#include "support/files/BinaryContainer.h"
#include "support/files/FileIo.h"
#include "tests/support/files/TempDirectory.h"

#include <gtest/gtest.h>

namespace ZuvoSrv::File {
namespace binary_container_test {

TEST(BinaryManaged, StartsEmptyCopiesOnAssignAndReplacesOnAllocate)
{
    BinaryManaged container;
    EXPECT_EQ(container.size(), 0U);
    EXPECT_EQ(container.total_size(), 0U);
    EXPECT_EQ(container.is_binary(), 0);
    EXPECT_EQ(container.data(), nullptr);

    std::uint8_t source[] = {1, 2, 3};
    container.assign(source, sizeof source);
    source[0] = 9;
    ASSERT_EQ(container.size(), 3U);
    EXPECT_NE(container.data(), source);
    EXPECT_EQ(container.data()[0], 1);

    // A second allocate without release frees the first buffer (the leak checker would see it).
    ASSERT_NE(container.allocate(10), nullptr);
    ASSERT_NE(container.allocate(20), nullptr);
    EXPECT_EQ(container.size(), 20U);
    container.release();
    EXPECT_EQ(container.size(), 0U);
    EXPECT_EQ(container.data(), nullptr);
}

TEST(BinaryUnmanaged, PointsAtHostBytesAndNeverFrees)
{
    const Binary binary(std::vector<unsigned char>{5, 6, 7, 8});
    BinaryUnmanaged view;
    EXPECT_EQ(view.data(), nullptr);
    view.assign_binary(binary);
    EXPECT_EQ(view.data(), binary.data());
    EXPECT_EQ(view.size(), 4U);
    view.release();
    EXPECT_EQ(view.data(), binary.data());
    EXPECT_EQ(view.size(), 4U);
    EXPECT_EQ(view.allocate(16), nullptr);
    EXPECT_EQ(view.data(), binary.data());

    view.assign_binary(Binary{});
    EXPECT_EQ(view.data(), nullptr);
    EXPECT_EQ(view.size(), 0U);
}

// A reader cannot fill a view that owns no buffer: it fails instead of writing through null.
TEST(BinaryUnmanaged, ReadIntoViewFailsCleanly)
{
    testing::TempDirectory dir;
    dir.write("a.bin", "abc");
    BinaryUnmanaged view;
    view.set_binary(1);
    EXPECT_FALSE(read_file(view, dir / "a.bin"));
    EXPECT_EQ(view.data(), nullptr);
}

} // namespace binary_container_test
} // namespace ZuvoSrv::File
