// The choice of a process's instruction-set tier: PCXFILTER_CPU's values in any case, a value
// that names no tier, and processors that lack tiers (stood for by the choice's `runs` seam);
// and the fuzzer's control bits, which reach every tier the machine runs.
#include "pcx/kernels/tier_choice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>

#include "fuzz/host_controls.h"
#include "tests/kit/chosen_kernels.h"

namespace {

using IS = InstructionSet;

TEST(TierChoice, TheVariableNamesEachTierInAnyCaseAndAnythingElseIsUnknown) {
    struct Case {
        // Null stands for the variable being unset, which must read the same as an empty string:
        // no cap, and known.
        const char* value;
        TierLimit limit;
    };
    // The name must match as a whole, whatever its case: a shorter prefix ("avx"), a longer string
    // ("avx5120") and a leading space all count as unknown. An unknown value still yields Avx512
    // as the widest tier, so it caps nothing, and only `known` tells it apart from an unset
    // variable.
    const Case cases[] = {
        {nullptr, {IS::Avx512, true}},      {"", {IS::Avx512, true}},
        {"baseline", {IS::Baseline, true}}, {"BASELINE", {IS::Baseline, true}},
        {"avx2", {IS::Avx2, true}},         {"AVX2", {IS::Avx2, true}},
        {"Avx512", {IS::Avx512, true}},     {"avx512", {IS::Avx512, true}},
        {"avx", {IS::Avx512, false}},       {"avx5120", {IS::Avx512, false}},
        {" avx2", {IS::Avx512, false}},     {"sse2", {IS::Avx512, false}},
        {"avx-512", {IS::Avx512, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        const TierLimit limit = ReadTierLimit(c.value);
        EXPECT_EQ(limit.widest, c.limit.widest);
        EXPECT_EQ(limit.known, c.limit.known);
    }
}

bool RunsAll(IS) {
    return true;
}
bool RunsUpToAvx2(IS set) {
    // Relies on the enumerators being declared from narrowest to widest, Baseline before Avx2
    // before Avx512.
    return set <= IS::Avx2;
}
bool RunsBaselineOnly(IS set) {
    return set == IS::Baseline;
}
// No processor has AVX-512 without AVX2, but the choice must not assume it.
bool RunsAvx512WithoutAvx2(IS set) {
    return set != IS::Avx2;
}

TEST(TierChoice, TheVariableOnlyLowersTheWidestTierTheProcessorRuns) {
    struct Case {
        bool (*runs)(IS);
        const char* value;
        IS chosen;
    };
    // Each row combines two bounds, the variable's limit and what `runs` accepts. In the last row
    // the limit "avx2" rules out Avx512 and `runs` refuses Avx2, so the choice has to fall through
    // to Baseline rather than go above the limit.
    const Case cases[] = {
        {RunsAll, nullptr, IS::Avx512},
        {RunsAll, "avx512", IS::Avx512},
        {RunsAll, "avx2", IS::Avx2},
        {RunsAll, "baseline", IS::Baseline},
        {RunsAll, "unknown", IS::Avx512},
        {RunsUpToAvx2, nullptr, IS::Avx2},
        {RunsUpToAvx2, "avx512", IS::Avx2},  // never a tier the processor lacks
        {RunsUpToAvx2, "avx2", IS::Avx2},
        {RunsUpToAvx2, "baseline", IS::Baseline},
        {RunsUpToAvx2, "unknown", IS::Avx2},
        {RunsBaselineOnly, "avx512", IS::Baseline},
        {RunsBaselineOnly, "avx2", IS::Baseline},
        {RunsBaselineOnly, "unknown", IS::Baseline},
        {RunsAvx512WithoutAvx2, "avx2", IS::Baseline},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.value ? c.value : "(unset)"));
        EXPECT_EQ(ChooseTier(ReadTierLimit(c.value), c.runs), c.chosen);
    }
}

TEST(TierChoice, ThisProcessorRunsTheBaselineAndEveryTierBelowOneItRuns) {
    EXPECT_TRUE(ProcessorRuns(IS::Baseline));
    // An implication written as "not A or B": it holds trivially on a machine without AVX-512.
    EXPECT_TRUE(!ProcessorRuns(IS::Avx512) || ProcessorRuns(IS::Avx2));
    EXPECT_EQ(ChooseTier(ReadTierLimit("baseline")), IS::Baseline);
    // Both sides ask the real processor, as no `runs` is passed. The last element is the widest
    // tier only while Runnable() lists tiers from narrowest to widest.
    EXPECT_EQ(testcpu::Runnable().back(), ChooseTier({}));
}

TEST(TierChoice, TheFuzzersControlBitsReachEveryTierTheMachineRuns) {
    const std::vector<IS> runnable = testcpu::Runnable();
    std::vector<IS> reached;
    // Two bits give four values. The shift puts them in bits 5 and 6 of control byte 1, so 3
    // becomes 96, while the other control bytes stay zero.
    for (int bits = 0; bits < 4; ++bits) {
        std::array<uint8_t, fuzzhost::kControlBytes> controls{};
        controls[1] = static_cast<uint8_t>(bits << 5);
        const fuzzhost::Controls k = fuzzhost::ParseControls(controls);
        const IS set = fuzzhost::KernelSetOf(k.kernelChoice, runnable, testcpu::MachineChoice());
        // Must hold for all four values even when the machine runs fewer tiers, or the fuzzer
        // would select kernels this processor can't execute.
        EXPECT_NE(std::find(runnable.begin(), runnable.end(), set), runnable.end());
        reached.push_back(set);
    }
    // The first pass used bits of zero, so all-zero controls must leave the machine's own choice
    // in place.
    EXPECT_EQ(reached.front(), testcpu::MachineChoice());
    // The converse of the check inside the loop: no runnable tier may be left out of the mapping.
    for (IS set : runnable)
        EXPECT_NE(std::find(reached.begin(), reached.end(), set), reached.end())
            << testcpu::Name(set);
}

}  // namespace
