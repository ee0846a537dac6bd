// SPDX-FileCopyrightText: 2026 The makeIncrementor authors
// SPDX-License-Identifier: MIT

// In-process tests of the incrementor factory. The program's own source is
// compiled into this test, with its main renamed, so the tests see its real
// declarations.

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <limits>
#include <ostream>
#include <type_traits>

#define main makeIncrementorMain
#include "makeIncrementor.cpp"
#undef main

// Every value the program handles is a 32-bit int, as on its home platform.
static_assert(std::numeric_limits<int>::digits == 31);
static_assert(std::is_same_v<decltype(inc), int>);
static_assert(std::is_same_v<decltype(f), int(int)>);
static_assert(std::is_same_v<decltype(makeIncrementor), int (*(int))(int)>);
static_assert(std::is_same_v<decltype(makeIncrementorMain), int()>);

namespace {

// inc starts at 0 once per process, so look at it during static
// initialisation, before any test can have called the factory.
const int incAtStart = inc;
const int tenBeforeAnyFactoryCall = f(10);

TEST(IncrementorBeforeFactory, AddsZeroBecauseIncStartsAtZero)
{
    EXPECT_EQ(incAtStart, 0);
    EXPECT_EQ(tenBeforeAnyFactoryCall, 10);
}

TEST(IncrementorFactory, AlwaysHandsOutTheAddressOfF)
{
    const Incrementor incBy3 = makeIncrementor(3);
    const Incrementor incBy5 = makeIncrementor(5);
    EXPECT_EQ(incBy3, &f);
    EXPECT_EQ(incBy5, &f);
    EXPECT_EQ(incBy3, incBy5);
}

TEST(IncrementorFactory, StoresOnlyTheLatestIncrement)
{
    makeIncrementor(3);
    makeIncrementor(-8);
    EXPECT_EQ(inc, -8);
}

TEST(IncrementorFactory, LatestCallGovernsEarlierIncrementors)
{
    const Incrementor incBy3 = makeIncrementor(3);
    EXPECT_EQ(incBy3(10), 13);
    const Incrementor incBy5 = makeIncrementor(5);
    EXPECT_EQ(incBy5(10), 15);
    EXPECT_EQ(incBy3(10), 15);
}

TEST(IncrementorFactory, RepeatingAnIncrementChangesNothing)
{
    const Incrementor first = makeIncrementor(4);
    const int before = first(10);
    const Incrementor second = makeIncrementor(4);
    EXPECT_EQ(first(10), before);
    EXPECT_EQ(second(10), before);
}

TEST(Incrementor, ReadsIncWhenCalledNotWhenHandedOut)
{
    const Incrementor incBy2 = makeIncrementor(2);
    inc = 40;
    EXPECT_EQ(incBy2(2), 42);
}

struct Addition {
    int increment;
    int x;
    int expected;
};

// Names each case in the test list by the sum it checks.
void PrintTo(const Addition& sum, std::ostream* out)
{
    *out << sum.increment << " + " << sum.x << " = " << sum.expected;
}

class IncrementorAdds : public testing::TestWithParam<Addition> {};

TEST_P(IncrementorAdds, XPlusTheStoredIncrement)
{
    const Addition& sum = GetParam();
    EXPECT_EQ(makeIncrementor(sum.increment)(sum.x), sum.expected);
}

constexpr auto ordinarySums = std::to_array<Addition>({
    {.increment = 3, .x = 10, .expected = 13},
    {.increment = 5, .x = 10, .expected = 15},
    {.increment = -3, .x = 10, .expected = 7},
    {.increment = 0, .x = -10, .expected = -10},
    {.increment = -10, .x = 3, .expected = -7},
    {.increment = INT_MAX, .x = INT_MIN, .expected = -1},
});
INSTANTIATE_TEST_SUITE_P(Values, IncrementorAdds, testing::ValuesIn(ordinarySums));

// Sums outside int wrap modulo 2^32, as a 32-bit x86 add does.
constexpr auto wrappingSums = std::to_array<Addition>({
    {.increment = 1, .x = INT_MAX, .expected = INT_MIN},
    {.increment = -1, .x = INT_MIN, .expected = INT_MAX},
    {.increment = INT_MAX, .x = INT_MAX, .expected = -2},
    {.increment = INT_MIN, .x = INT_MIN, .expected = 0},
    {.increment = INT_MIN, .x = -1, .expected = INT_MAX},
});
INSTANTIATE_TEST_SUITE_P(WrapsAround, IncrementorAdds, testing::ValuesIn(wrappingSums));

} // namespace
