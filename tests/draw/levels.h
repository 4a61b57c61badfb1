#pragma once
// Runs a test once per vector level, so that every fast path is checked against the plain forms
// on one machine: TEST_P on a fixture derived from atEachLevel, then NIVALO_AT_EACH_LEVEL(fixture).
// A level this processor lacks is skipped, and the skip names it.

#include <gtest/gtest.h>

#include <string>

#include "draw/simd.h"

namespace nivalo {

struct atEachLevel : ::testing::TestWithParam<simd::level> {
    void SetUp() override {
        if (GetParam() > simd::detected())
            GTEST_SKIP() << "this processor lacks " << simd::nameOf(GetParam());
        simd::limit(GetParam());
        ASSERT_EQ(simd::active(), GetParam());
    }
    void TearDown() override { simd::limit(simd::level::avx512); }
};

inline std::string levelName(const ::testing::TestParamInfo<simd::level>& info) {
    return simd::nameOf(info.param);
}

} // namespace nivalo

#define NIVALO_AT_EACH_LEVEL(fixture)                                                                        \
    INSTANTIATE_TEST_SUITE_P(                                                                                \
        levels, fixture, ::testing::Values(simd::level::baseline, simd::level::avx2, simd::level::avx512),   \
        levelName)
