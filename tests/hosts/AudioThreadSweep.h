#pragma once

#include "AllocationCounter.h"

#include <algorithm>
#include <chrono>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>

/** Plays a loaded plug-in through the settings a host may use (common rates, block sizes from
    one sample to 4096, every mode, both drive extremes) and counts the heap allocations and frees
    made on the calling thread inside each process call. Both host test programs link
    AllocationCounter with its allocator exported, so this sees what the plug-in does. */
namespace AudioThreadSweep
{
    inline constexpr double kRates[] = { 44100.0, 48000.0, 96000.0 };
    inline constexpr int kBlockSizes[] = { 1, 17, 64, 256, 1000, 4096 };
    inline constexpr int kNumModes = 8;
    inline constexpr float kDrivePercents[] = { 0.0f, 100.0f };

    /** What a host does to the plug-in; only process() is counted. */
    struct Player
    {
        virtual ~Player() = default;
        virtual void prepare (double sampleRate, int blockSize) = 0;
        virtual void setModeAndDrive (int mode, float drivePercent) = 0;
        virtual void stageBlock (int blockSize) = 0; ///< the host's work before a block: inputs, messages
        virtual void process (int blockSize) = 0;    ///< the plug-in's process call
        virtual void release() = 0;
    };

    struct Findings
    {
        int settingsWithHeapUse = 0;
        long allocations = 0, frees = 0;
        std::string first; ///< the first setting that allocated or freed
    };

    /** Enough blocks per setting that the smallest blocks run thousands of process calls. */
    inline int blocksPerSetting (int blockSize) { return std::max (8, 8192 / blockSize); }

    inline Findings sweep (Player& player)
    {
        Findings findings;
        for (const double rate : kRates)
            for (const int blockSize : kBlockSizes)
            {
                player.prepare (rate, blockSize);
                for (int mode = 0; mode < kNumModes; ++mode)
                    for (const float drive : kDrivePercents)
                    {
                        player.setModeAndDrive (mode, drive);
                        AllocationCounter::Counts setting;
                        const int blocks = blocksPerSetting (blockSize);
                        for (int b = 0; b < blocks; ++b)
                        {
                            // Halfway, give the plug-in's builder thread time to deliver the new
                            // mode's engine, so installing it happens inside counted blocks.
                            if (b == blocks / 2)
                                std::this_thread::sleep_for (std::chrono::milliseconds (10));
                            player.stageBlock (blockSize);
                            AllocationCounter::Scope scope;
                            player.process (blockSize);
                            const auto counts = scope.finish();
                            setting.allocations += counts.allocations;
                            setting.frees += counts.frees;
                        }
                        if (setting.allocations == 0 && setting.frees == 0)
                            continue;
                        if (findings.settingsWithHeapUse++ == 0)
                        {
                            std::ostringstream where;
                            where << rate << " Hz, " << blockSize << "-sample blocks, mode " << mode << ", drive " << drive
                                  << " %: " << setting.allocations << " allocations, " << setting.frees << " frees in "
                                  << blocks << " blocks";
                            findings.first = where.str();
                        }
                        findings.allocations += setting.allocations;
                        findings.frees += setting.frees;
                    }
                player.release();
            }
        return findings;
    }

    inline int numSettings()
    {
        return (int) (std::size (kRates) * std::size (kBlockSizes) * kNumModes * std::size (kDrivePercents));
    }
}
