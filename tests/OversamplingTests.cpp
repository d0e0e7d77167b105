// Our polyphase half-band oversampler against juce::dsp::Oversampling built from the same
// stage settings: the same signal up and down, the same latency, the same reset.

#include "dsp/frame/DspParams.h"
#include "dsp/blocks/HalfBandOversampler.h"
#include "dsp/frame/WetDrive.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>

namespace
{
    using JuceOversampling = juce::dsp::Oversampling<float>;

    std::unique_ptr<JuceOversampling> juceReference()
    {
        auto o = std::make_unique<JuceOversampling> (2);
        for (const auto& s : Vantor::WetDrive::kOversamplingStages)
            o->addOversamplingStage (JuceOversampling::filterHalfBandFIREquiripple, s.upWidth, s.upDb, s.downWidth, s.downDb);
        o->setUsingIntegerLatency (true);
        o->initProcessing ((size_t) Vantor::kMaxSubBlock);
        return o;
    }

    /** Both oversamplers fed the same random full-scale blocks, with a shaper between up and
        down so the downsampler sees a signal the upsampler did not make alone. */
    struct OversamplerPair : ::testing::Test
    {
        std::unique_ptr<JuceOversampling> reference = juceReference();
        Vantor::HalfBandOversampler ours;
        std::mt19937 random { 7 };
        float worstUp = 0.0f, worstDown = 0.0f;

        void SetUp() override { ours.prepare (Vantor::WetDrive::oversamplingDesign(), Vantor::kMaxSubBlock); }

        void runBlock (int n)
        {
            std::uniform_real_distribution<float> level (-1.0f, 1.0f);
            std::vector<float> l ((size_t) n), r ((size_t) n);
            for (int i = 0; i < n; ++i)
                l[(size_t) i] = level (random), r[(size_t) i] = level (random);
            auto ourL = l, ourR = r;

            float* theirs[2] = { l.data(), r.data() };
            juce::dsp::AudioBlock<float> block (theirs, 2, (size_t) n);
            auto theirUp = reference->processSamplesUp (block);
            float* mine[2] = { ourL.data(), ourR.data() };
            float* const* ourUp = ours.processUp (mine, n);

            ASSERT_EQ ((int) theirUp.getNumSamples(), ours.factor() * n);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < ours.factor() * n; ++i)
                {
                    worstUp = std::max (worstUp, std::abs (theirUp.getSample (ch, i) - ourUp[ch][i]));
                    // The same shaping on both sides: a mild odd curve.
                    const float shaped = std::tanh (2.0f * ourUp[ch][i]);
                    ourUp[ch][i] = shaped;
                    theirUp.setSample (ch, i, shaped);
                }

            reference->processSamplesDown (block);
            ours.processDown (mine, n);
            for (int i = 0; i < n; ++i)
                worstDown = std::max ({ worstDown, std::abs (l[(size_t) i] - ourL[(size_t) i]),
                                        std::abs (r[(size_t) i] - ourR[(size_t) i]) });
        }
    };
}

TEST_F (OversamplerPair, SameLatencyAsJuceWithIntegerLatency)
{
    EXPECT_EQ (ours.factor(), (int) reference->getOversamplingFactor());
    EXPECT_EQ (ours.latency(), reference->getLatencyInSamples());
    EXPECT_EQ (ours.latency(), 61.0f);
}

TEST_F (OversamplerPair, MatchesJuceForEveryBlockSizeAndAfterAReset)
{
    for (int n = 1; n <= Vantor::kMaxSubBlock; ++n)
    {
        // Long enough to pass the filters' memory and the latency allpass, then a reset in the
        // middle of the signal: both must forget it the same way.
        const int blocks = std::max (2, 200 / n);
        for (int b = 0; b < blocks; ++b)
            runBlock (n);
        reference->reset();
        ours.reset();
        for (int b = 0; b < blocks; ++b)
            runBlock (n);
        ASSERT_LE (worstUp, 1e-6f) << "block size " << n;
        ASSERT_LE (worstDown, 1e-6f) << "block size " << n;
    }
}
