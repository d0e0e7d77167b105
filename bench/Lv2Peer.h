#pragma once

// Another stereo reverb, hosted through lilv as an offline LV2 host would, so the benchmarks can
// compare our cost with it in the same run on the same input.

#include <lilv/lilv.h>

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class Lv2Peer
{
public:
    /** The installed plug-in with this URI at `sampleRate`, or nullptr when it is not installed
        or will not instantiate. `maxBlock` is the longest block run() is given. */
    static std::unique_ptr<Lv2Peer> load (const std::string& uri, double sampleRate, int maxBlock);

    ~Lv2Peer();

    /** Sets a control input by its symbol; false when there is none. */
    bool setControl (const std::string& symbol, float value);

    /** Processes n <= maxBlock samples of stereo, out of place. */
    void run (const float* inL, const float* inR, float* outL, float* outR, int n);

    std::string name() const;

private:
    struct Host;

    Lv2Peer();
    bool instantiate (const std::string& uri, double sampleRate, int maxBlock);
    void connectPorts();
    void clearAtomPorts();

    std::unique_ptr<Host> host;
};
