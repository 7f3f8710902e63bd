// What a helper takes next, and what the helpers keep of each walk they serve: the queue gives
// directories in the walks' order, leaves the first to the walk where the one helper shares with
// it, passes over what the walk took back, and gives everything back when descriptors run short;
// a walk's trust, once given, stays.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/find/DescriptorBudget.h"
#include "platform/rtl/find/readahead/Counts.h"
#include "platform/rtl/find/readahead/Places.h"
#include "platform/rtl/find/readahead/Schedule.h"
#include "platform/rtl/find/readahead/ServedWalks.h"

namespace {

using namespace SysUtils;

// Room for the helpers as the pool's counts give it, put back as it was afterwards.
class FindSchedule : public ::testing::Test {
protected:
    void SetUp() override {
        Budget = FdBudget.exchange(64);
        WasAhead = Ahead.exchange(0);
    }
    void TearDown() override {
        FdBudget.store(Budget);
        Ahead.store(WasAhead);
    }

    // Nodes of Walk below its first start, queued in the order given (their places sort them).
    std::vector<TNodeRef> Queue(TSchedule& S, TWalkId Walk, const std::vector<size_t>& Indexes) {
        TServedWalk& W = *Walks.Find(Walk);
        std::string Start;
        if (!W.NewStart(Start)) return {};
        std::vector<TNodeRef> Nodes;
        for (size_t I : Indexes) {
            auto N = std::make_shared<TReadAheadNode>();
            N->Walk = Walk;
            N->Place = ChildPlace(Start, I);
            N->Name = "d" + std::to_string(I);
            Nodes.push_back(N);
        }
        TQueue New = Staged(Nodes, [](const TReadAheadNode&) { return true; });
        S.QueueDirs(New);
        return Nodes;
    }
    // The name of what a helper takes next under Rules, "" where nothing.
    std::string Next(TSchedule& S, const TTakeRules& Rules) {
        std::vector<TNodeRef> Skipped;
        std::vector<TQueue::node_type> Taken;
        const TNodeRef N = S.TakeNode(Rules, Skipped, Taken);
        if (!N) return "";
        EXPECT_EQ(N->State.load(), TNodeState::Reading);
        return N->Name;
    }

    TServedWalks Walks;
    size_t Budget = 0, WasAhead = 0;
};

TEST_F(FindSchedule, DirectoriesComeInTheWalksOrderAndWhatTheWalkTookBackIsPassedOver) {
    TSchedule S;
    const TWalkId Walk = Walks.Add();
    const std::vector<TNodeRef> Nodes = Queue(S, Walk, {2, 0, 3, 1});
    const TTakeRules Alone{Walks, /*Shares=*/false, /*CoresBusy=*/false};
    EXPECT_EQ(Next(S, Alone), "d0");
    Nodes[3]->State.store(TNodeState::Claimed);  // d1: the walk came first
    EXPECT_EQ(Next(S, Alone), "d2");
    EXPECT_EQ(Ahead.load(), 2u);  // what the helpers took, counted
    EXPECT_EQ(Next(S, Alone), "d3");
    EXPECT_EQ(Next(S, Alone), "");
    EXPECT_FALSE(S.MayTakeNode(Alone));
}

TEST_F(FindSchedule, AHelperSharingWithTheWalkLeavesItTheFirstDirectory) {
    TSchedule S;
    const TWalkId Walk = Walks.Add();
    const std::vector<TNodeRef> Nodes = Queue(S, Walk, {0, 1, 2});
    const TTakeRules Sharing{Walks, /*Shares=*/true, /*CoresBusy=*/false};
    EXPECT_EQ(Next(S, Sharing), "d1");
    EXPECT_EQ(Nodes[0]->State.load(), TNodeState::Queued);
    EXPECT_EQ(Next(S, Sharing), "d2");
    // The one left is the walk's to take: with a single directory queued there is nothing to share.
    EXPECT_FALSE(S.MayTakeNode(Sharing));
    EXPECT_EQ(Next(S, Sharing), "");
}

TEST_F(FindSchedule, NothingIsTakenWhileTheBudgetIsSpentOrForAWalkThatEnded) {
    TSchedule S;
    const TWalkId Walk = Walks.Add();
    const std::vector<TNodeRef> Nodes = Queue(S, Walk, {0, 1});  // held, as the walk holds them
    const TTakeRules Alone{Walks, false, false};
    FdBudget.store(0);
    EXPECT_FALSE(S.MayTakeNode(Alone));
    FdBudget.store(64);
    EXPECT_TRUE(S.MayTakeNode(Alone));
    // With the cores busy only a walk that waits on its file system is served.
    EXPECT_FALSE(S.MayTakeNode(TTakeRules{Walks, false, /*CoresBusy=*/true}));
    Walks.Find(Walk)->Trust(/*Waiting=*/true);
    EXPECT_TRUE(S.MayTakeNode(TTakeRules{Walks, false, true}));
    S.DropWalk(*Walks.Find(Walk));
    EXPECT_FALSE(S.MayTakeNode(Alone));
}

TEST_F(FindSchedule, WhatTheWalkLetGoOfIsTakenOnlyToBeDropped) {
    TSchedule S;
    const TWalkId Walk = Walks.Add();
    Queue(S, Walk, {0, 1});  // let go of at once
    const TTakeRules Busy{Walks, false, /*CoresBusy=*/true};
    EXPECT_TRUE(S.MayTakeNode(Busy));  // even with the cores busy: it costs nothing
    EXPECT_EQ(Next(S, Busy), "");
    EXPECT_FALSE(S.MayTakeNode(Busy));
    EXPECT_EQ(Ahead.load(), 0u);
}

TEST_F(FindSchedule, StatsAndRangesAreTakenOnceAndEverythingQueuedIsGivenBack) {
    TSchedule S;
    const TWalkId Walk = Walks.Add();
    const std::vector<TNodeRef> Nodes = Queue(S, Walk, {0, 1});
    std::vector<TStatBatchRef> Batches;
    for (int I = 0; I < 3; ++I) Batches.push_back(std::make_shared<TStatBatch>());
    Batches[2]->State.store(TBatchState::Own);  // the enumeration took it back
    S.QueueStats(Batches);
    // A helper sharing with the walk stats from the far end; what the enumeration took is passed over.
    EXPECT_EQ(S.TakeStats(/*Shares=*/true), Batches[1]);
    EXPECT_EQ(Batches[1]->State.load(), TBatchState::Taken);
    EXPECT_EQ(S.TakeStats(false), Batches[0]);
    EXPECT_EQ(S.TakeStats(false), nullptr);

    S.QueueStats({std::make_shared<TStatBatch>()});
    TGivenBack Given;
    S.GiveBack(Given);
    EXPECT_EQ(Given.Stats.size(), 1u);
    ASSERT_EQ(Given.Dropped.size(), 2u);
    for (const TNodeRef& N : Nodes) EXPECT_EQ(N->State.load(), TNodeState::Claimed);
    EXPECT_FALSE(S.MayTake(TTakeRules{Walks, false, false}));
}

TEST_F(FindSchedule, AWalksTrustOnceGivenStaysAndEachNewStartComesFirst) {
    const TWalkId Id = Walks.Add();
    TServedWalk& W = *Walks.Find(Id);
    const auto Filter = std::make_shared<const TFilter>(TFilter{TMaskMatcher(), 0, TMaskMatcher(), false});
    W.Follow(Filter);
    EXPECT_FALSE(W.Latest->Trusts);
    W.Trust(/*Waiting=*/false);
    EXPECT_TRUE(W.Latest->Trusts);
    EXPECT_FALSE(W.Slow());
    W.Follow(Filter);  // a later filter asked without trust
    EXPECT_TRUE(W.Latest->Trusts);
    EXPECT_FALSE(Walks.AnyWaits());
    W.Trust(/*Waiting=*/true);
    EXPECT_TRUE(W.Slow());
    EXPECT_TRUE(Walks.AnyWaits());

    std::string First, Second;
    ASSERT_TRUE(W.NewStart(First));
    ASSERT_TRUE(W.NewStart(Second));
    EXPECT_LT(Second, First);  // what lies below the later start is entered first
    for (const std::string& P : {First, Second}) {
        EXPECT_LT(W.Root, P);
        EXPECT_LT(P, W.PastRoot);
    }
    Walks.Remove(Id);
    EXPECT_EQ(Walks.Find(Id), nullptr);
    EXPECT_FALSE(Walks.AnySlow());
}

}  // namespace
