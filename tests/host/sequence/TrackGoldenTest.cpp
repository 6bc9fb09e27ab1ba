// A whole track file compiled and compared line by line with its reviewed event listing.

#include "SeqTestUtil.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace dv::test {
namespace {

std::string ReadData(const std::string& name) {
    const char* root = std::getenv("MV_TEST_DATA");
    std::ifstream in(std::string(root ? root : "tests/data") + "/sequence/" + name, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(TrackGolden, DemoTrackCompilesToItsListing) {
    const std::string source = ReadData("demo.trk");
    ASSERT_FALSE(source.empty());
    const std::vector<std::string> expected = SplitTextLines(ReadData("demo.events"));
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(Compile(source).Text(), expected);
}

} // namespace
} // namespace dv::test
