// Many walks at once under a descriptor limit: the read-ahead helpers serve every walk of the
// process and hold descriptors for them, but never at a walk's cost, and walks short of
// descriptors wait for each other rather than lose what they could not open. Each run is a
// program of its own, started under its limit, so that the helpers start afresh under it.

#include "tests/search/faults/FaultSupport.h"

namespace {

using namespace FaultTest;

// Components walking a 12-directory tree all at once: every pass reports the whole tree, in the
// same order as a lone walk without a limit, however many descriptors the helpers or the other
// walks hold meanwhile.
TEST(ManyWalks, EveryPassIsWholeUnderTheDescriptorLimit) {
    TScratch Tree;
    BuildTree(Tree.Root, 2, 3, 3);  // 3 + 9 directories
    const TWalkModel Want = Model(Tree.Root);
    const TProbeRun Alone = RunWalkProbe(Tree.Root, 1, {});
    ASSERT_EQ(Alone.Failure, "");
    ASSERT_EQ(Alone.Walks.size(), 1u);
    const std::string Whole = std::to_string(Want.Progress.size()) + " " + std::to_string(Want.Matches.size()) + " ";
    ASSERT_EQ(Alone.Walks[0].substr(0, Whole.size()), Whole) << Alone.Walks[0];
    const std::string Digest = Alone.Walks[0].substr(0, Alone.Walks[0].rfind(" x"));

    // Under 16 descriptors a thousand walks share a dozen: each waits its turn, as long as the
    // others get on, rather than give a directory up.
    const int Components = ScaledDown ? 200 : 1000;
    for (const unsigned Cores : HelperModes())
        for (const rlim_t Limit : {1024, 256, 64, 16}) {
            SCOPED_TRACE(std::to_string(Components) + " walks under " + std::to_string(Limit) + " descriptors " + DescribeMode(Cores));
            const TProbeRun Many = RunWalkProbe(Tree.Root, Components, {Limit, Cores});
            ASSERT_EQ(Many.Failure, "");
            EXPECT_EQ(Many.Walks, std::vector<std::string>{Digest + " x" + std::to_string(Components)});
            if (Cores != 1 && Limit >= 256) {
                EXPECT_GT(Many.Helpers, 0u);
            }
        }
}

}  // namespace
