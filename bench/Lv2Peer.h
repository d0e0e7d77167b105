#pragma once

// A stereo LV2 plug-in hosted through lilv as an offline LV2 host would: Dragonfly Hall, so the
// benchmarks can compare our cost with it in the same run on the same input, and our own built
// bundle, to measure what a user's host pays.

#include <lilv/lilv.h>

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class Lv2Peer
{
public:
    /** The plug-in with this URI at `sampleRate`, or nullptr when it is not there or will not
        instantiate. `maxBlock` is the longest block run() is given. With `bundleDirectory` only
        that bundle is read, so a freshly built one needs no install; else every installed one. */
    static std::unique_ptr<Lv2Peer> load (const std::string& uri, double sampleRate, int maxBlock,
                                          const std::string& bundleDirectory = {});

    ~Lv2Peer();

    /** Sets a control input by its symbol; false when there is none. */
    bool setControl (const std::string& symbol, float value);

    /** Sends a patch:Set of the property with this URI, a float, on the atom input at the start
        of the next run(). */
    void setProperty (const std::string& propertyUri, float value);

    /** Sets the input port designated lv2:freeWheeling, as a host exporting offline does;
        false when there is none. */
    bool setFreeWheeling (bool on);

    /** Processes n <= maxBlock samples of stereo, out of place. */
    void run (const float* inL, const float* inR, float* outL, float* outR, int n);

    std::string name() const;

private:
    struct Host;

    Lv2Peer();
    bool instantiate (const std::string& uri, double sampleRate, int maxBlock, const std::string& bundleDirectory);
    void connectPorts();
    void clearAtomPorts();
    void writePendingProperties (void* sequenceBuffer);

    std::unique_ptr<Host> host;
};
