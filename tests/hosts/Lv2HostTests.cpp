// Loads the built LV2 bundle through lilv, as jalv, Ardour or Carla do, and drives it the way
// such a host must: parameters arrive as patch:Set messages on the atom input, the latency comes
// back on the latency port, the host's enable switch is the lv2:enabled port, and state goes
// through the state extension. Plain C++ against lilv and the LV2 headers; no JUCE.

#include "AudioThreadSweep.h"
#include "HostNoise.h"
#include "dsp/VantorParameters.h"

#include <gtest/gtest.h>

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/patch/patch.h>
#include <lv2/port-props/port-props.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace
{
    // Every instance made by start() runs at this rate and block length.
    // worstDistanceFromDelayedInput, relativeWetEnergy and runSilence all count in these
    // constants, so they assume an instance made with the defaults.
    constexpr double kSampleRate = 48000.0;
    constexpr int32_t kBlockSize = 256;
    // Each atom port buffer holds this many bytes, stored as uint64_t words so every atom starts
    // on the 64-bit boundary LV2 requires. 32768 bytes are 4096 words.
    constexpr size_t kAtomCapacity = 32768; // bytes, above the bundle's rsz:minimumSize

    const std::string kPluginUri = VANTOR_LV2_URI;
    // A parameter's property URI is the plug-in URI, a colon and the parameter id.
    // announcedChanges reverses this by keeping what follows the last colon.
    const std::string kParameterPrefix = kPluginUri + ":";

    /** The host's URI <-> URID table. */
    class UridTable
    {
    public:
        // The feature handles point at this table, so it must stay where it is while any instance
        // uses them. The lambdas capture nothing, which lets them convert to the plain C function
        // pointers the LV2 structs hold.
        UridTable()
        {
            mapFeatureData.handle = this;
            mapFeatureData.map = [] (LV2_URID_Map_Handle h, const char* uri) { return static_cast<UridTable*> (h)->map (uri); };
            unmapFeatureData.handle = this;
            unmapFeatureData.unmap = [] (LV2_URID_Unmap_Handle h, LV2_URID id) { return static_cast<UridTable*> (h)->unmap (id); };
        }

        // Ids are given out from 1 in the order URIs are first seen, so 0 is never returned and a
        // URI always maps to the same id. For example, the first URI asked for becomes 1, the next
        // new one 2, and asking for the first again gives 1.
        LV2_URID map (const std::string& uri)
        {
            if (auto it = ids.find (uri); it != ids.end())
                return it->second;

            // Each string sits behind its own pointer, so the c_str() that unmap returns stays
            // valid when the vector grows.
            uris.push_back (std::make_unique<std::string> (uri));
            return ids[uri] = (LV2_URID) uris.size();
        }

        const char* unmap (LV2_URID id) const
        {
            // Id n is stored at index n - 1. Id 0, and any id not yet given out, yields nullptr.
            return id >= 1 && id <= uris.size() ? uris[id - 1]->c_str() : nullptr;
        }

        LV2_URID_Map mapFeatureData {};
        LV2_URID_Unmap unmapFeatureData {};

    private:
        std::vector<std::unique_ptr<std::string>> uris;
        std::unordered_map<std::string, LV2_URID> ids;
    };

    /** The test noise, always from the same seed. */
    struct Noise : HostNoise
    {
        // The fixed seed makes every Noise object produce the same sequence. Two runs that each
        // start from a fresh Noise therefore see identical input, which the bounce test relies on.
        Noise() : HostNoise (0x2468ace1u) {}
    };

    /** How a patch:Set carries its value: a float, as hosts send it, or what a careless or
        hostile host might send instead. */
    enum class ValueAtom
    {
        floatNumber,
        doubleBeyondFloat, // 1e300 as atom:Double: no float holds it
        text               // the value written as an atom:String
    };

    // This is one parameter change as a host sends it; its id is appended to kParameterPrefix to
    // form the property URI. The id pointer is not owned, so its text must outlive every use of
    // the PatchSet.
    struct PatchSet
    {
        const char* parameterId;
        float value;
        // The value is written as a number only for floatNumber. doubleBeyondFloat ignores it, and
        // text writes it with std::to_string.
        ValueAtom atom = ValueAtom::floatNumber;
    };

    /** The world, the plug-in and the nodes every test asks about; loaded once. */
    struct Catalogue
    {
        LilvWorld* world = nullptr;
        const LilvPlugin* plugin = nullptr;
        // This holds the result of lilv_plugin_verify, checked by the description test. It stays
        // false when the plug-in was not found.
        bool verified = false;
        std::string loadError;

        // Each node made here is kept in owned and freed only when the catalogue is destroyed, so
        // callers must never free it. Asking twice for the same URI makes two nodes.
        LilvNode* node (const char* uri) { return owned.emplace_back (lilv_new_uri (world, uri)); }

        // The bundle is given to lilv as a directory path with a trailing slash. If the plug-in
        // URI is not in it, plugin stays null and loadError says why; Lv2Host::SetUp reports that
        // message before stopping each test.
        Catalogue()
        {
            world = lilv_world_new();

            const std::string bundlePath = std::string (VANTOR_LV2_BUNDLE_PATH) + "/";
            LilvNode* bundle = lilv_new_file_uri (world, nullptr, bundlePath.c_str());
            lilv_world_load_bundle (world, bundle);
            lilv_node_free (bundle);

            LilvNode* uri = lilv_new_uri (world, kPluginUri.c_str());
            plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), uri);
            lilv_node_free (uri);

            if (plugin == nullptr)
                loadError = "no plug-in " + kPluginUri + " in the bundle " + bundlePath;
            else
                verified = lilv_plugin_verify (plugin); // also loads the plug-in's data files, as a host does before asking about it
        }

        // Every node handed out by node() is freed before the world it belongs to.
        ~Catalogue()
        {
            for (auto* n : owned)
                lilv_node_free (n);

            lilv_world_free (world);
        }

        std::vector<LilvNode*> owned;
    };

    // A function-local static loads the bundle on first use and shares it with every test in the
    // process.
    Catalogue& catalogue()
    {
        static Catalogue instance;
        return instance;
    }

    std::string nodeText (const LilvNode* n)
    {
        // lilv gives null for absent values. "(none)" keeps comparisons and failure messages
        // working instead of building a string from a null pointer.
        return n != nullptr ? lilv_node_as_string (n) : std::string ("(none)");
    }

    /** One running instance with every port connected to host-owned buffers. */
    class RunningPlugin
    {
    public:
        // maxBlock feeds both the maximum and the nominal block length, and minBlock is 1. The
        // plug-in is thus told that blocks may be anywhere from 1 to maxBlockLength frames, while
        // run() always uses the maximum.
        explicit RunningPlugin (UridTable& table, double sampleRate = kSampleRate, int32_t maxBlockLength = kBlockSize)
            : blockLength (maxBlockLength), urids (table), maxBlock (maxBlockLength)
        {
            auto& c = catalogue();
            const auto* plugin = c.plugin;

            // Every option points at a member of this object, so the options, like the features,
            // are valid only while this RunningPlugin lives.
            blockOptions[0] = { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__minBlockLength), sizeof (int32_t), urids.map (LV2_ATOM__Int), &minBlock };
            blockOptions[1] = { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), urids.map (LV2_ATOM__Int), &maxBlock };
            blockOptions[2] = { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__nominalBlockLength), sizeof (int32_t), urids.map (LV2_ATOM__Int), &maxBlock };
            blockOptions[3] = { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__sequenceSize), sizeof (int32_t), urids.map (LV2_ATOM__Int), &sequenceSize };
            // An all-zero entry ends the options array.
            blockOptions[4] = { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr };

            // Instantiation can fail, and RefusesBlockLengthsAndRatesItCannotHonour expects it to
            // for some inputs. In that case no port is connected and instance stays null, which
            // callers must check before calling run().
            instance = lilv_plugin_instantiate (plugin, sampleRate, features);

            if (instance == nullptr)
                return;

            // These nodes belong to the catalogue, which frees them, so they are not freed here.
            LilvNode* audioPort = c.node (LV2_CORE__AudioPort);
            LilvNode* atomPort = c.node (LV2_ATOM__AtomPort);
            LilvNode* controlPort = c.node (LV2_CORE__ControlPort);
            LilvNode* inputPort = c.node (LV2_CORE__InputPort);
            LilvNode* enabledDesignation = c.node (LV2_CORE__enabled);
            LilvNode* freeWheelingDesignation = c.node (LV2_CORE__freeWheeling);
            LilvNode* designation = c.node (LV2_CORE__designation);
            LilvNode* defaultValue = c.node (LV2_CORE__default);

            const uint32_t numPorts = lilv_plugin_get_num_ports (plugin);
            // Control ports with none of the special roles below are connected to their own slot
            // here. The vector is sized once, before any pointer into it is handed out, so those
            // pointers stay valid.
            controlValues.resize (numPorts, 0.0f);

            for (uint32_t i = 0; i < numPorts; ++i)
            {
                const auto* port = lilv_plugin_get_port_by_index (plugin, i);
                // Any port that is not declared an input is treated as an output.
                const bool isInput = lilv_port_is_a (plugin, port, inputPort);

                if (lilv_port_is_a (plugin, port, audioPort))
                {
                    // Each audio port gets its own zeroed buffer of blockLength samples, in port
                    // order. A moved std::vector keeps its heap storage, so the pointer given to
                    // the plug-in survives the outer vector growing.
                    auto& buffers = isInput ? audioIn : audioOut;
                    buffers.emplace_back ((size_t) blockLength, 0.0f);
                    lilv_instance_connect_port (instance, i, buffers.back().data());
                }
                else if (lilv_port_is_a (plugin, port, atomPort))
                {
                    auto& buffer = isInput ? atomIn : atomOut;
                    // The buffer is zeroed here; before every run, stage() writes the header of
                    // both atom buffers.
                    buffer.assign (kAtomCapacity / sizeof (uint64_t), 0);
                    lilv_instance_connect_port (instance, i, buffer.data());
                }
                else if (lilv_port_is_a (plugin, port, controlPort))
                {
                    LilvNodes* designations = lilv_port_get_value (plugin, port, designation);
                    float* target = &controlValues[i];

                    // Of the output controls only the latency port is read back into a named
                    // member; any other output writes into controlValues.
                    if (! isInput)
                    {
                        if (i == lilv_plugin_get_latency_port_index (plugin))
                            target = &latency;
                    }
                    else if (designations != nullptr && lilv_nodes_contains (designations, enabledDesignation))
                    {
                        // The host's power switch is on at 1 by default. Tests set enabled to 0
                        // and the plug-in reads it on the next run.
                        target = &enabled;
                    }
                    else if (designations != nullptr && lilv_nodes_contains (designations, freeWheelingDesignation))
                    {
                        target = &freeWheeling;
                    }
                    else if (LilvNode* d = lilv_port_get (plugin, port, defaultValue))
                    {
                        // A plain control input starts at its declared default. One without a
                        // default stays at 0.
                        controlValues[i] = lilv_node_as_float (d);
                        lilv_node_free (d);
                    }

                    lilv_nodes_free (designations);
                    lilv_instance_connect_port (instance, i, target);
                }
                else
                {
                    // Ports of any other kind stay unconnected and are listed by symbol, so
                    // start() can fail the test and name the first one.
                    unconnected.push_back (nodeText (lilv_port_get_symbol (plugin, port)));
                }
            }

            // The forge maps its atom type URIs through the same table the plug-in was given, so
            // the types it writes are the ones the plug-in expects.
            lv2_atom_forge_init (&forge, &urids.mapFeatureData);
            // Activation comes only after every port is connected.
            lilv_instance_activate (instance);
        }

        ~RunningPlugin()
        {
            // An instance that failed to instantiate has nothing to deactivate or free. Otherwise
            // it is deactivated before it is freed.
            if (instance != nullptr)
            {
                lilv_instance_deactivate (instance);
                lilv_instance_free (instance);
            }
        }

        RunningPlugin (const RunningPlugin&) = delete;
        RunningPlugin& operator= (const RunningPlugin&) = delete;

        /** One block: writes `sets` into the atom input, `input` (one vector per input port, or
            empty for silence) into the audio inputs, and runs. */
        void run (const std::vector<PatchSet>& sets = {}, const std::vector<std::vector<float>>& input = {})
        {
            // A non-empty input must hold one vector per input port, each with at least
            // blockLength samples. An empty input writes silence into every input.
            for (size_t ch = 0; ch < audioIn.size(); ++ch)
                for (size_t i = 0; i < (size_t) blockLength; ++i)
                    audioIn[ch][i] = input.empty() ? 0.0f : input[ch][i];

            // The atom buffers are rewritten every block, because the plug-in replaced the output
            // header during the previous run and the input must not replay old messages.
            stage (sets);
            lilv_instance_run (instance, (uint32_t) blockLength);
        }

        /** Everything a host does before running a block, audio inputs aside: the parameter
            changes into the atom input, and room for the plug-in's messages in the atom output. */
        void stage (const std::vector<PatchSet>& sets)
        {
            writeSequence (sets);

            if (! atomOut.empty())
            {
                // Before each run, the output holds an empty atom:Chunk whose size tells the
                // plug-in how many bytes it may write after the 8-byte header. With the default
                // capacity that is 32760 bytes; the plug-in replaces the chunk with its sequence.
                auto* out = reinterpret_cast<LV2_Atom_Sequence*> (atomOut.data());
                out->atom.type = urids.map (LV2_ATOM__Chunk);
                out->atom.size = (uint32_t) (outputCapacity - sizeof (LV2_Atom));
            }
        }

        /** One silent block that starts with a patch:Get without a property: "tell me everything". */
        void runAskingForEveryValue()
        {
            // The flag affects only the message sequence of this one block and is cleared again
            // after it.
            askForValues = true;
            run();
            askForValues = false;
        }

        void runSilence (double seconds)
        {
            // Frames are counted at kSampleRate, whatever rate the instance was made with, and
            // rounded up to whole blocks. For example, 0.5 s is 24000 frames, which at 256 frames
            // per block is 94 blocks.
            for (int done = 0; done < (int) (seconds * kSampleRate); done += blockLength)
                run();
        }

        /** The values the plug-in announced on its atom output during the last block. */
        std::vector<PatchSet> announcedChanges()
        {
            // Only the output of the last run is read. Whatever an earlier block announced is gone
            // once the next run rewrites the buffer.
            std::vector<PatchSet> result;

            if (atomOut.empty())
                return result;

            const auto* seq = reinterpret_cast<const LV2_Atom_Sequence*> (atomOut.data());

            // If the plug-in left the chunk header in place, or wrote something other than a
            // sequence, the block counts as announcing nothing.
            if (seq->atom.type != urids.map (LV2_ATOM__Sequence))
                return result;

            LV2_ATOM_SEQUENCE_FOREACH (seq, ev)
            {
                if (ev->body.type != urids.map (LV2_ATOM__Object))
                    continue;

                const auto* object = reinterpret_cast<const LV2_Atom_Object*> (&ev->body);

                if (object->body.otype != urids.map (LV2_PATCH__Set))
                    continue;

                const LV2_Atom* property = nullptr;
                const LV2_Atom* value = nullptr;
                lv2_atom_object_get (object, urids.map (LV2_PATCH__property), &property,
                                     urids.map (LV2_PATCH__value), &value, 0);

                // Only patch:Set objects with a URID property and an atom:Float value count.
                // Anything else in the sequence is skipped without comment.
                if (property == nullptr || property->type != urids.map (LV2_ATOM__URID)
                    || value == nullptr || value->type != urids.map (LV2_ATOM__Float))
                    continue;

                const std::string uri = urids.unmap (reinterpret_cast<const LV2_Atom_URID*> (property)->body);
                // The id is what follows the last colon of the property URI, so the plug-in URI
                // plus ":mode" gives "mode". It is kept in announcedIds for as long as this object
                // lives, since the returned PatchSet only points at it.
                announcedIds.push_back (uri.substr (uri.find_last_of (':') + 1));
                result.push_back ({ announcedIds.back().c_str(), reinterpret_cast<const LV2_Atom_Float*> (value)->body });
            }

            return result;
        }

        const int32_t blockLength;
        // Tests lower this to offer the plug-in less room. stage() reads it before every block.
        size_t outputCapacity = kAtomCapacity; // bytes the host offers on the atom output
        LilvInstance* instance = nullptr;
        std::vector<std::vector<float>> audioIn, audioOut;
        std::vector<uint64_t> atomIn, atomOut;
        std::vector<std::string> unconnected;
        // The value stays -1 until the plug-in writes its latency port, so a test can tell an
        // unwritten port from a latency of 0.
        float latency = -1.0f;
        float enabled = 1.0f;
        // This is connected to the lv2:freeWheeling port; setting it to 1 tells the plug-in it
        // runs faster than real time, as in an export.
        float freeWheeling = 0.0f;

        // These are handed to lilv's state calls, so save and restore see the same map, unmap and
        // options the instance was made with.
        const LV2_Feature* const* getFeatures() const noexcept { return features; }

    private:
        void writeSequence (const std::vector<PatchSet>& sets)
        {
            // Without an atom input, parameter changes cannot be sent, and nothing is written.
            if (atomIn.empty())
                return;

            // Each block starts a new sequence at the start of the whole input buffer, so no
            // message from an earlier block remains.
            lv2_atom_forge_set_buffer (&forge, reinterpret_cast<uint8_t*> (atomIn.data()), kAtomCapacity);
            LV2_Atom_Forge_Frame sequence;
            // A unit of 0 means the event times are counted in audio frames.
            lv2_atom_forge_sequence_head (&forge, &sequence, 0);

            if (askForValues)
            {
                // The request is placed at frame 0, before any patch:Set of the same block.
                lv2_atom_forge_frame_time (&forge, 0);
                LV2_Atom_Forge_Frame object;
                lv2_atom_forge_object (&forge, &object, 0, urids.map (LV2_PATCH__Get));
                lv2_atom_forge_pop (&forge, &object);
            }

            for (const auto& s : sets)
            {
                // Every change is stamped at frame 0, so each one applies from the first sample of
                // the block.
                lv2_atom_forge_frame_time (&forge, 0);
                LV2_Atom_Forge_Frame object;
                lv2_atom_forge_object (&forge, &object, 0, urids.map (LV2_PATCH__Set));
                lv2_atom_forge_key (&forge, urids.map (LV2_PATCH__subject));
                lv2_atom_forge_urid (&forge, urids.map (kPluginUri));
                lv2_atom_forge_key (&forge, urids.map (LV2_PATCH__property));
                lv2_atom_forge_urid (&forge, urids.map (kParameterPrefix + s.parameterId));
                lv2_atom_forge_key (&forge, urids.map (LV2_PATCH__value));
                writeValue (s);
                // Popping a frame writes the finished object's size. The sequence frame is popped
                // last, after every object.
                lv2_atom_forge_pop (&forge, &object);
            }

            lv2_atom_forge_pop (&forge, &sequence);
        }

        void writeValue (const PatchSet& s)
        {
            switch (s.atom)
            {
                case ValueAtom::floatNumber: lv2_atom_forge_float (&forge, s.value); break;
                // The value of s is ignored here: 1e300 exceeds the largest float.
                case ValueAtom::doubleBeyondFloat: lv2_atom_forge_double (&forge, 1.0e300); break;
                case ValueAtom::text:
                {
                    // std::to_string writes six decimals; for example, 1.0f becomes "1.000000".
                    const auto text = std::to_string (s.value);
                    lv2_atom_forge_string (&forge, text.c_str(), (uint32_t) text.size());
                    break;
                }
            }
        }

        UridTable& urids;
        LV2_Atom_Forge forge {};
        std::vector<float> controlValues;
        bool askForValues = false;
        std::deque<std::string> announcedIds; // PatchSet points into it: a deque never moves its strings

        // maxBlock is set in the constructor from the requested block length. sequenceSize tells
        // the plug-in the byte size of the atom buffers.
        int32_t minBlock = 1, maxBlock, sequenceSize = (int32_t) kAtomCapacity;
        LV2_Options_Option blockOptions[5] {};

        LV2_Feature mapFeature { LV2_URID__map, &urids.mapFeatureData };
        LV2_Feature unmapFeature { LV2_URID__unmap, &urids.unmapFeatureData };
        LV2_Feature optionsFeature { LV2_OPTIONS__options, blockOptions };
        LV2_Feature boundedFeature { LV2_BUF_SIZE__boundedBlockLength, nullptr };
        // This null-terminated list is offered at instantiation and again to every state call
        // through getFeatures().
        const LV2_Feature* features[5] { &mapFeature, &unmapFeature, &optionsFeature, &boundedFeature, nullptr };
    };

    /** Feeds `numBlocks` blocks of noise into every input port and returns the largest distance
        between each output and the input delayed by `latency` samples (the first input port
        feeds every output that has no input of its own). */
    float worstDistanceFromDelayedInput (RunningPlugin& p, int numBlocks, int latency, Noise& noise, int& worstAt)
    {
        // All buffers are sized with kBlockSize, so p must have been made with the default block
        // length. The whole input is kept, because the delayed comparison reaches back across
        // block boundaries.
        const size_t total = (size_t) numBlocks * (size_t) kBlockSize;
        std::vector<std::vector<float>> in (p.audioIn.size(), std::vector<float> (total));
        std::vector<std::vector<float>> out (p.audioOut.size(), std::vector<float> (total));

        for (int b = 0; b < numBlocks; ++b)
        {
            // Each input channel gets its own noise, so an output that took the wrong channel
            // would be caught.
            std::vector<std::vector<float>> block (p.audioIn.size(), std::vector<float> ((size_t) kBlockSize));

            for (size_t ch = 0; ch < block.size(); ++ch)
                for (size_t i = 0; i < (size_t) kBlockSize; ++i)
                    in[ch][(size_t) b * kBlockSize + i] = block[ch][i] = noise.next();

            p.run ({}, block);

            for (size_t ch = 0; ch < out.size(); ++ch)
                std::copy (p.audioOut[ch].begin(), p.audioOut[ch].end(), out[ch].begin() + (long) ((size_t) b * kBlockSize));
        }

        float worst = 0.0f;
        worstAt = -1;

        for (size_t ch = 0; ch < out.size(); ++ch)
        {
            // With as many inputs as outputs, each output is compared with its own input. Any
            // extra output is compared with the last input.
            const auto& source = in[std::min (ch, in.size() - 1)];

            for (size_t n = 0; n < total; ++n)
            {
                // Until the latency has passed, the expected output is silence. With a latency of
                // 100, frames 0 to 99 must be 0 and frame 100 must equal input frame 0.
                const float expected = (long) n >= latency ? source[n - (size_t) latency] : 0.0f;
                const float error = std::abs (out[ch][n] - expected);

                if (error > worst)
                {
                    worst = error;
                    // worstAt is a frame in the whole run, with no channel given. It stays -1 when
                    // every output matches its expectation exactly.
                    worstAt = (int) n;
                }
            }
        }

        return worst;
    }

    /** Energy of (output - input) relative to the input's, over `numBlocks` blocks of noise. */
    double relativeWetEnergy (RunningPlugin& p, int numBlocks, int latency, Noise& noise)
    {
        // The same noise sample goes to every input channel, and only output channel 0 is
        // measured, against the input delayed by latency frames.
        std::vector<float> history;
        double difference = 0.0, reference = 0.0;

        for (int b = 0; b < numBlocks; ++b)
        {
            std::vector<std::vector<float>> block (p.audioIn.size(), std::vector<float> ((size_t) kBlockSize));

            for (size_t i = 0; i < (size_t) kBlockSize; ++i)
            {
                const float x = noise.next();
                history.push_back (x);

                for (auto& ch : block)
                    ch[i] = x;
            }

            p.run ({}, block);

            for (size_t i = 0; i < (size_t) kBlockSize; ++i)
            {
                const long n = (long) ((size_t) b * kBlockSize + i) - latency;

                // Frames whose delayed input would lie before the start are left out of both sums.
                if (n < 0)
                    continue;

                const double d = p.audioOut[0][i] - history[(size_t) n];
                difference += d * d;
                reference += (double) history[(size_t) n] * history[(size_t) n];
            }
        }

        // An output that is the delayed input scaled by 1.1 gives (0.1)^2 = 0.01. When nothing was
        // measured, for example a latency longer than the run, the result is 0.
        return reference > 0.0 ? difference / reference : 0.0;
    }

    /** The patch properties the bundle offers: every parameter but Bypass. */
    struct PublishedProperty
    {
        const char* id;
        const char* label;
        float defaultValue, minimum, maximum;
    };

    // The order and values must match the bundle's description. The publishing test checks eleven
    // patch:writable properties, with these labels, defaults, minima and maxima.
    const PublishedProperty kPublished[] = {
        { "mode", "Mode", 3.0f, 0.0f, 7.0f },
        { "inputDb", "In", 0.0f, -24.0f, 12.0f },
        { "outputDb", "Out", 0.0f, -24.0f, 12.0f },
        { "decaySeconds", "Decay", 3.5f, 0.2f, 30.0f },
        { "size", "Size", 50.0f, 0.0f, 100.0f },
        { "predelayMs", "Predelay", 20.0f, 0.0f, 250.0f },
        { "drift", "Drift", 15.0f, 0.0f, 100.0f },
        { "drive", "Drive", 0.0f, 0.0f, 100.0f },
        { "highpassHz", "HP", 120.0f, 20.0f, 2000.0f },
        { "lowpassHz", "LP", 9000.0f, 1000.0f, 20000.0f },
        { "mix", "Mix", 25.0f, 0.0f, 100.0f },
    };

    /** The last value `announced` gives each published property. */
    std::map<std::string, float> publishedValues (const std::vector<PatchSet>& announced)
    {
        // Ids not in kPublished, such as bypass, are dropped. When an id is announced twice, the
        // later value wins.
        std::map<std::string, float> result;

        for (const auto& a : announced)
            for (const auto& p : kPublished)
                if (std::string (a.parameterId) == p.id)
                    result[p.id] = a.value;

        return result;
    }

    /** The published properties `told` leaves out or gives another value than `expected`. */
    std::string untoldValues (const std::map<std::string, float>& expected, const std::map<std::string, float>& told)
    {
        // Each problem is appended as " id ...;", so an empty result means every published
        // property was told with the expected value. An id absent from expected is only checked
        // for presence, so an empty expected map checks presence alone.
        std::string result;

        for (const auto& p : kPublished)
        {
            const auto it = told.find (p.id);
            const auto want = expected.find (p.id);

            if (it == told.end())
                result += std::string (" ") + p.id + " not announced;";
            else if (want != expected.end() && std::abs (it->second - want->second) > 1.0e-4f * std::max (1.0f, std::abs (want->second)))
                result += std::string (" ") + p.id + " = " + std::to_string (it->second) + " instead of "
                        + std::to_string (want->second) + ";";
        }

        return result;
    }

    // Mix 0 at unity input and output gain: the output should then be the input delayed by the
    // reported latency.
    const std::vector<PatchSet> kDryOnly { { "inputDb", 0.0f }, { "outputDb", 0.0f }, { "mix", 0.0f } };

    class Lv2Host : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            // An assertion failing in SetUp skips the test body, so no test runs against a missing
            // plug-in, and the message gives the catalogue's reason.
            ASSERT_NE (catalogue().plugin, nullptr) << catalogue().loadError;
        }

        static LilvNode* node (const char* uri) { return catalogue().node (uri); }

        // The instance is made with the default rate and block length. Failures are only recorded
        // and the pointer is returned anyway, so each test asserts on instance before using it.
        std::unique_ptr<RunningPlugin> start()
        {
            auto p = std::make_unique<RunningPlugin> (urids);
            EXPECT_NE (p->instance, nullptr) << "lilv_plugin_instantiate failed";
            EXPECT_TRUE (p->unconnected.empty()) << "ports of an unknown kind, first: " << p->unconnected.front();
            return p;
        }

        // Each test has its own table, shared by every instance it starts, so state saved from one
        // instance restores into another with the same URIDs.
        UridTable urids;
    };

    //==============================================================================================
    TEST_F (Lv2Host, DescribesItselfAsAStereoEffectWithAPatchInputAndALatencyPort)
    {
        auto& c = catalogue();
        const auto* plugin = c.plugin;

        EXPECT_TRUE (c.verified) << "lilv finds the plug-in's description invalid (lilv_plugin_verify)";

        LilvNode* name = lilv_plugin_get_name (plugin);
        EXPECT_EQ (nodeText (name), "Orvistal Vantor");
        lilv_node_free (name);

        // Everything the plug-in insists on must be something a plain host can offer.
        const std::set<std::string> offered { LV2_URID__map, LV2_URID__unmap, LV2_OPTIONS__options,
                                              LV2_BUF_SIZE__boundedBlockLength };
        // A required feature outside the four that RunningPlugin offers would make a plain host
        // refuse the plug-in.
        LilvNodes* required = lilv_plugin_get_required_features (plugin);
        LILV_FOREACH (nodes, it, required)
        {
            const auto uri = nodeText (lilv_nodes_get (required, it));
            EXPECT_TRUE (offered.count (uri) == 1) << "requires a feature hosts may lack: " << uri;
        }
        lilv_nodes_free (required);

        LilvNode* audio = node (LV2_CORE__AudioPort);
        LilvNode* atom = node (LV2_ATOM__AtomPort);
        LilvNode* input = node (LV2_CORE__InputPort);
        LilvNode* output = node (LV2_CORE__OutputPort);
        LilvNode* patchMessage = node (LV2_PATCH__Message);

        // The plug-in must have two audio inputs and two outputs, plus exactly one atom port each
        // way, which RunningPlugin assumes when it connects one atom buffer per direction.
        EXPECT_EQ (lilv_plugin_get_num_ports_of_class (plugin, audio, input, nullptr), 2u);
        EXPECT_EQ (lilv_plugin_get_num_ports_of_class (plugin, audio, output, nullptr), 2u);
        EXPECT_EQ (lilv_plugin_get_num_ports_of_class (plugin, atom, input, nullptr), 1u);
        EXPECT_EQ (lilv_plugin_get_num_ports_of_class (plugin, atom, output, nullptr), 1u);

        // The atom input is found by its symbol "in".
        LilvNode* inSymbol = lilv_new_string (c.world, "in");
        const auto* atomIn = lilv_plugin_get_port_by_symbol (plugin, inSymbol);
        lilv_node_free (inSymbol);
        ASSERT_NE (atomIn, nullptr) << "no atom input with the symbol \"in\"";
        EXPECT_TRUE (lilv_port_supports_event (plugin, atomIn, patchMessage))
            << "the atom input does not declare patch:Message, so hosts will not send parameter changes";

        EXPECT_TRUE (lilv_plugin_has_latency (plugin)) << "no port reports the latency";
    }

    TEST_F (Lv2Host, PublishesEveryParameterButBypassAsPatchPropertiesWithTheirRanges)
    {
        auto& c = catalogue();
        const auto& expected = kPublished;

        LilvNode* writable = node (LV2_PATCH__writable);
        LilvNode* label = node (LILV_NS_RDFS "label");
        LilvNode* defaultValue = node (LV2_CORE__default);
        LilvNode* minimum = node (LV2_CORE__minimum);
        LilvNode* maximum = node (LV2_CORE__maximum);
        LilvNode* pluginUri = node (kPluginUri.c_str());

        // This counts every patch:writable statement about the plug-in; with Bypass absent, it
        // must equal the entries of kPublished.
        LilvNodes* published = lilv_world_find_nodes (c.world, pluginUri, writable, nullptr);
        EXPECT_EQ (lilv_nodes_size (published), std::size (expected));
        lilv_nodes_free (published);

        for (const auto& e : expected)
        {
            SCOPED_TRACE (e.id);
            LilvNode* parameter = node ((kParameterPrefix + e.id).c_str());
            EXPECT_TRUE (lilv_world_ask (c.world, pluginUri, writable, parameter)) << "not patch:writable";

            // A missing value gives NaN, which EXPECT_FLOAT_EQ never accepts, so an absent default
            // or bound fails the test.
            const auto number = [&] (LilvNode* predicate)
            {
                LilvNode* v = lilv_world_get (c.world, parameter, predicate, nullptr);
                const float result = v != nullptr ? lilv_node_as_float (v) : std::nanf ("");
                lilv_node_free (v);
                return result;
            };

            LilvNode* l = lilv_world_get (c.world, parameter, label, nullptr);
            EXPECT_EQ (nodeText (l), e.label);
            lilv_node_free (l);

            EXPECT_FLOAT_EQ (number (defaultValue), e.defaultValue);
            EXPECT_FLOAT_EQ (number (minimum), e.minimum);
            EXPECT_FLOAT_EQ (number (maximum), e.maximum);
        }
    }

    // A host with a generic interface offers the scale points as a menu and sends the chosen
    // point's value in a patch:Set, so each value must select its own label.
    TEST_F (Lv2Host, ScalePointsCarryTheValuesThatSelectTheirLabels)
    {
        auto& c = catalogue();
        // A label's position in the mode names is the value its scale point must carry; for
        // example, the third name must have the value 2.
        const struct { const char* id; std::vector<std::string> labels; } expected[] = {
            { "mode", { Vantor::Mode::kNames.begin(), Vantor::Mode::kNames.end() } },
        };

        LilvNode* scalePoint = node (LV2_CORE__scalePoint);
        LilvNode* label = node (LILV_NS_RDFS "label");
        LilvNode* value = node (LILV_NS_RDF "value");

        for (const auto& e : expected)
        {
            LilvNode* parameter = node ((kParameterPrefix + e.id).c_str());
            LilvNodes* points = lilv_world_find_nodes (c.world, parameter, scalePoint, nullptr);
            EXPECT_EQ (lilv_nodes_size (points), e.labels.size()) << e.id;

            std::string wrong;

            LILV_FOREACH (nodes, it, points)
            {
                const LilvNode* point = lilv_nodes_get (points, it);
                LilvNode* l = lilv_world_get (c.world, point, label, nullptr);
                LilvNode* v = lilv_world_get (c.world, point, value, nullptr);
                const auto text = nodeText (l);
                const float number = v != nullptr ? lilv_node_as_float (v) : std::nanf ("");
                lilv_node_free (l);
                lilv_node_free (v);

                // Each point is looked up by its label and its value compared with that label's
                // position; all problems are collected into one message.
                const auto position = std::find (e.labels.begin(), e.labels.end(), text);

                if (position == e.labels.end())
                    wrong += " unknown label \"" + text + "\";";
                else if (number != (float) (position - e.labels.begin()))
                    wrong += " \"" + text + "\" = " + std::to_string (number) + " instead of "
                           + std::to_string (position - e.labels.begin()) + ";";
            }

            EXPECT_TRUE (wrong.empty()) << e.id << ": the scale point values, which a host sends as the parameter's value, "
                                        << "do not select their labels:" << wrong;

            lilv_nodes_free (points);
        }
    }

    // The host lists the plug-in under its class and shows who makes it, which version and
    // under which licence.
    TEST_F (Lv2Host, DescribesItsClassVersionLicenceAndMaintainer)
    {
        auto& c = catalogue();
        LilvNode* pluginUri = node (kPluginUri.c_str());

        // The micro version is the last part of the project version, the minor the one before.
        // lilv chooses between two bundles of the same plug-in by the version in their manifests,
        // read before the description proper, so the manifest carries class and version too.
        const std::string version = VANTOR_PROJECT_VERSION;
        // For a version written a.b.c, the micro version is c, after the last dot, and the minor
        // is b, between the last two dots.
        const auto lastDot = version.rfind ('.');
        const auto minorDot = version.rfind ('.', lastDot - 1);
        const struct { const char* predicate; int expected; } versions[] = {
            { LV2_CORE__minorVersion, std::stoi (version.substr (minorDot + 1, lastDot - minorDot - 1)) },
            { LV2_CORE__microVersion, std::stoi (version.substr (lastDot + 1)) },
        };

        // A fresh world that only loads the bundle sees what the manifest states, without the
        // plug-in's own data files, unlike the catalogue's world, which lilv_plugin_verify filled.
        LilvWorld* manifestOnly = lilv_world_new();
        LilvNode* bundle = lilv_new_file_uri (manifestOnly, nullptr, (std::string (VANTOR_LV2_BUNDLE_PATH) + "/").c_str());
        lilv_world_load_bundle (manifestOnly, bundle);
        lilv_node_free (bundle);

        // The class and both version numbers must be found in each world.
        for (auto* world : { c.world, manifestOnly })
        {
            SCOPED_TRACE (world == manifestOnly ? "manifest.ttl alone" : "the whole description");
            LilvNode* subject = lilv_new_uri (world, kPluginUri.c_str());
            LilvNode* type = lilv_new_uri (world, LILV_NS_RDF "type");
            LilvNode* reverb = lilv_new_uri (world, LV2_CORE__ReverbPlugin);
            EXPECT_TRUE (lilv_world_ask (world, subject, type, reverb))
                << "not an lv2:ReverbPlugin, so hosts list it under the generic plug-in class";
            lilv_node_free (type);
            lilv_node_free (reverb);

            for (const auto& v : versions)
            {
                LilvNode* predicate = lilv_new_uri (world, v.predicate);
                LilvNode* n = lilv_world_get (world, subject, predicate, nullptr);
                // The value must be an integer literal as well as equal, so a version written as a
                // string or decimal fails.
                EXPECT_TRUE (n != nullptr && lilv_node_is_int (n) && lilv_node_as_int (n) == v.expected)
                    << v.predicate << " is " << nodeText (n) << ", not " << v.expected << " (from " << version << ")";
                lilv_node_free (n);
                lilv_node_free (predicate);
            }

            lilv_node_free (subject);
        }

        lilv_world_free (manifestOnly);

        // The licence is read from the plug-in's doap:license statement in the full description.
        LilvNode* licence = lilv_world_get (c.world, pluginUri, node (LILV_NS_DOAP "license"), nullptr);
        EXPECT_EQ (nodeText (licence), "http://usefulinc.com/doap/licenses/gpl");
        lilv_node_free (licence);

        // The author name comes from the plug-in's maintainer in the description.
        LilvNode* author = lilv_plugin_get_author_name (c.plugin);
        EXPECT_EQ (nodeText (author), "Orvistal");
        lilv_node_free (author);

        // A bare address is a relative URI, which lilv resolves against the bundle as a file.
        LilvNode* email = lilv_plugin_get_author_email (c.plugin);
        EXPECT_EQ (nodeText (email), "mailto:support@orvistal.audio");
        lilv_node_free (email);
    }

    // JUCE's wrapper sets the bypass parameter from the lv2:enabled port every block, so a
    // Bypass property would be a control that does nothing: the enable switch is the power
    // switch, and the property is not offered.
    TEST_F (Lv2Host, LeavesBypassToTheHostsEnableSwitch)
    {
        auto& c = catalogue();
        LilvNode* pluginUri = node (kPluginUri.c_str());
        // This is the URI that Bypass would have if it were published.
        LilvNode* bypass = node ((kParameterPrefix + Vantor::ParamID::bypass).c_str());

        for (const char* predicate : { LV2_PATCH__writable, LV2_PATCH__readable })
            EXPECT_FALSE (lilv_world_ask (c.world, pluginUri, node (predicate), bypass)) << predicate;

        // With predicate and object left null, the question is whether any statement at all has
        // the Bypass property as its subject.
        EXPECT_FALSE (lilv_world_ask (c.world, bypass, nullptr, nullptr)) << "the Bypass property is still described";

        // This counts every port carrying the lv2:enabled designation; a host's power switch needs
        // exactly one.
        uint32_t enablePorts = 0;
        for (uint32_t i = 0; i < lilv_plugin_get_num_ports (c.plugin); ++i)
        {
            LilvNodes* designations = lilv_port_get_value (c.plugin, lilv_plugin_get_port_by_index (c.plugin, i),
                                                           node (LV2_CORE__designation));
            enablePorts += designations != nullptr && lilv_nodes_contains (designations, node (LV2_CORE__enabled)) ? 1 : 0;
            lilv_nodes_free (designations);
        }
        EXPECT_EQ (enablePorts, 1u) << "no lv2:enabled port for the host's power switch";
    }

    // Mode is a list of whole indices: hosts that read the range and properties offer the
    // names as a menu and send an index, never a value between two modes.
    TEST_F (Lv2Host, DeclaresModeAnIntegerEnumeration)
    {
        auto& c = catalogue();
        LilvNode* mode = node ((kParameterPrefix + Vantor::ParamID::mode).c_str());

        // Both the range and the two port properties are needed for a host to offer a menu of
        // whole indices.
        EXPECT_TRUE (lilv_world_ask (c.world, mode, node (LILV_NS_RDFS "range"), node (LV2_ATOM__Int)))
            << "the Mode property's range is not atom:Int";

        for (const char* property : { LV2_CORE__enumeration, LV2_CORE__integer })
            EXPECT_TRUE (lilv_world_ask (c.world, mode, node (LV2_CORE__portProperty), node (property))) << property;
    }

    TEST_F (Lv2Host, PassesTheDryInputDelayedByTheLatencyItReports)
    {
        auto p = start();
        ASSERT_NE (p->instance, nullptr);

        // The first block sends the dry settings, and the plug-in writes its latency port during
        // the same run.
        p->run (kDryOnly);
        ASSERT_GE (p->latency, 0.0f) << "the latency port was not written";
        // A fractional latency cannot be matched by delaying whole frames, which
        // worstDistanceFromDelayedInput does.
        ASSERT_EQ (p->latency, std::round (p->latency)) << "latency is not a whole number of frames";
        const int latency = (int) p->latency;

        // Half a second of silence runs before noise is fed in, so the comparison starts from a
        // settled, quiet instance.
        p->runSilence (0.5);

        Noise noise;
        int worstAt = -1;
        // 32 blocks of 256 give 8192 frames of noise per channel.
        const float worst = worstDistanceFromDelayedInput (*p, 32, latency, noise, worstAt);
        EXPECT_LT (worst, 1.0e-4f) << "with Mix 0 sent as patch:Set, the output departs from the input delayed by "
                                   << latency << " frames; worst at frame " << worstAt << ", by " << worst;

        // And the other way: a Mix of 100 % sent the same way must bring in the reverb.
        p->run ({ { "mix", 100.0f } });
        p->runSilence (0.5);
        // The result must show that the difference from the delayed input holds more than 1% of
        // the input's energy.
        EXPECT_GT (relativeWetEnergy (*p, 32, latency, noise), 0.01)
            << "after a patch:Set of Mix to 100 the output is still the dry input";

        // The latency port must still read the value from the first block after both measurements.
        EXPECT_EQ (p->latency, (float) latency) << "the reported latency changed while running";
    }

    TEST_F (Lv2Host, TheHostEnableSwitchPowersOffToTheDelayedInput)
    {
        auto p = start();
        ASSERT_NE (p->instance, nullptr);

        // Mix goes to 100 first, so a plug-in that ignored the switch would still sound wet and
        // fail the dry comparison below.
        p->run ({ { "inputDb", 0.0f }, { "outputDb", 0.0f }, { "mix", 100.0f } });
        const int latency = (int) p->latency;
        p->runSilence (0.2);

        // The switch is a control port read at the next run, so setting it here takes effect in
        // that block.
        p->enabled = 0.0f;
        p->run();

        bool announced = false;
        // Only the last bypass announcement of that block decides the result.
        for (const auto& change : p->announcedChanges())
            if (std::string (change.parameterId) == "bypass")
                announced = change.value == 1.0f;

        EXPECT_TRUE (announced) << "switching lv2:enabled off was not announced as a patch:Set of bypass = 1 on the atom output";

        p->runSilence (0.1); // past the power-off crossfade

        Noise noise;
        int worstAt = -1;
        // Only 16 blocks are used here: 4096 frames of noise per channel.
        const float worst = worstDistanceFromDelayedInput (*p, 16, latency, noise, worstAt);
        EXPECT_LT (worst, 1.0e-4f) << "with the host's enable switch off, the output departs from the input delayed by "
                                   << latency << " frames; worst at frame " << worstAt << ", by " << worst;
    }

    // A host shows the values the plug-in tells it as patch:Set messages on the atom output;
    // until then it shows 0. So the plug-in tells all of them when it starts, after a state
    // restore (also those the restore left as they were) and when the host asks with patch:Get.
    TEST_F (Lv2Host, TellsTheHostEveryValueWhenItStartsAfterARestoreAndWhenAsked)
    {
        auto& c = catalogue();
        auto first = start();
        ASSERT_NE (first->instance, nullptr);

        // The first block of a new instance must announce every published property. With an empty
        // expected map, untoldValues checks only that each one is present.
        first->run();
        const auto atStart = publishedValues (first->announcedChanges());
        const auto missing = untoldValues ({}, atStart);
        EXPECT_TRUE (missing.empty()) << "the first block does not tell the host every value:" << missing;

        // A second block with no change must announce nothing.
        first->run();
        const auto repeated = first->announcedChanges();
        EXPECT_TRUE (repeated.empty()) << "values are announced again without a change, first "
                                       << (repeated.empty() ? "" : repeated.front().parameterId);

        // The answer to patch:Get must repeat the values told at start, since nothing has changed
        // since.
        first->runAskingForEveryValue();
        const auto asked = untoldValues (atStart, publishedValues (first->announcedChanges()));
        EXPECT_TRUE (asked.empty()) << "a patch:Get is not answered with every value:" << asked;

        // The restored instance must tell every value it now has: the saved instance's.
        const std::vector<PatchSet> settings { { "mode", 1.0f }, { "decaySeconds", 12.5f }, { "mix", 60.0f } };
        first->run (settings);
        // The expected state is the start values with the three changes applied, so mix is
        // expected at 60 and mode at 1.
        auto saved = atStart;
        for (const auto& s : settings)
            saved[s.parameterId] = s.value;

        // POD and portable flags ask for state that can be copied as plain bytes and moved between
        // machines.
        const uint32_t flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
        LilvState* state = lilv_state_new_from_instance (c.plugin, first->instance, &urids.mapFeatureData,
                                                         nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                                         flags, first->getFeatures());
        ASSERT_NE (state, nullptr);

        auto second = start();
        ASSERT_NE (second->instance, nullptr);
        // The second instance runs one block first, so its start announcement is already past. The
        // values checked below must therefore be announced because of the restore.
        second->run();
        second->announcedChanges();

        lilv_state_restore (state, second->instance, nullptr, nullptr, flags, second->getFeatures());
        lilv_state_free (state);

        // The first block after the restore must announce every value, including those equal to
        // the saved instance's start values.
        second->run();
        const auto afterRestore = untoldValues (saved, publishedValues (second->announcedChanges()));
        EXPECT_TRUE (afterRestore.empty()) << "the first block after a restore does not tell the host every value:"
                                           << afterRestore;
    }

    // An export runs free-wheeling from silence. With Drift up, the modulation must not run on
    // between exports: a bounce made after the tail is over repeats a fresh instance's to the bit.
    TEST_F (Lv2Host, BouncesThatStartFromSilenceRepeatToTheBit)
    {
        // Drift at 100 with mode 2, a 0.8 s decay and a fully wet mix.
        const std::vector<PatchSet> settings { { "mode", 2.0f }, { "drift", 100.0f }, { "decaySeconds", 0.8f },
                                               { "mix", 100.0f } };
        auto bounce = [] (RunningPlugin& p)
        {
            Noise noise;
            std::vector<float> out;
            std::vector<std::vector<float>> input (p.audioIn.size(), std::vector<float> ((size_t) p.blockLength));
            // (int) (1.5 * 48000) / 256 gives 281 blocks: 8 blocks of noise (2048 frames), then
            // 273 of silence for the tail.
            for (int b = 0; b < (int) (1.5 * kSampleRate) / p.blockLength; ++b)
            {
                for (auto& channel : input)
                    for (auto& x : channel)
                        x = b < 8 ? noise.next() : 0.0f;
                p.run ({}, input);
                for (const auto& channel : p.audioOut)
                    out.insert (out.end(), channel.begin(), channel.end());
            }
            return out;
        };
        auto exportFrom = [&] (RunningPlugin& p)
        {
            // Free-wheeling is switched on before the settings block, as an export would do.
            p.freeWheeling = 1.0f;
            p.run (settings);
            // 0.1 s of silence comes to 19 blocks before the bounce starts.
            p.runSilence (0.1);
            return bounce (p);
        };

        auto fresh = start();
        const auto reference = exportFrom (*fresh);

        auto reused = start();
        exportFrom (*reused);
        // 8 s of silence comes to 1500 blocks, which is long against the 0.8 s decay.
        reused->runSilence (8.0); // the transport rests; the tail dies away
        const auto again = exportFrom (*reused);

        ASSERT_EQ (again.size(), reference.size());
        size_t firstDifference = 0;
        // Values are compared with exact float equality: "to the bit" allows no tolerance.
        while (firstDifference < again.size() && again[firstDifference] == reference[firstDifference])
            ++firstDifference;
        EXPECT_EQ (firstDifference, again.size()) << "the second bounce departs from a fresh instance's at value "
                                                  << firstDifference;
    }

    TEST_F (Lv2Host, StateSavedFromOneInstanceRestoresIntoAnother)
    {
        auto& c = catalogue();
        auto first = start();
        auto second = start();
        ASSERT_NE (first->instance, nullptr);
        ASSERT_NE (second->instance, nullptr);

        // The first instance is set to a dry mix, the second to a fully wet one; after the
        // restore the second must play dry.
        auto settings = kDryOnly;
        // Non-default values for most parameters, so a restore that dropped any of them would
        // change the state saved afterwards.
        settings.insert (settings.end(), { { "mode", 6.0f }, { "decaySeconds", 7.25f }, { "size", 83.0f },
                                           { "predelayMs", 47.5f }, { "drift", 61.0f }, { "highpassHz", 310.0f },
                                           { "lowpassHz", 6400.0f } });
        first->run (settings);
        // The second instance starts fully wet, so if the restore did nothing it would still sound
        // wet and fail the final dry check.
        second->run ({ { "inputDb", 0.0f }, { "outputDb", 0.0f }, { "mix", 100.0f } });

        const uint32_t flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
        LilvState* saved = lilv_state_new_from_instance (c.plugin, first->instance, &urids.mapFeatureData,
                                                         nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                                         flags, first->getFeatures());
        ASSERT_NE (saved, nullptr) << "the plug-in offers no state to save";
        // A state with no properties would make the comparisons below pass without proving
        // anything.
        EXPECT_GT (lilv_state_get_num_properties (saved), 0u);

        lilv_state_restore (saved, second->instance, nullptr, nullptr, flags, second->getFeatures());

        // Saving again from the restored instance and comparing the result with the first save
        // shows whether every property came through.
        LilvState* restored = lilv_state_new_from_instance (c.plugin, second->instance, &urids.mapFeatureData,
                                                            nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                                            flags, second->getFeatures());
        ASSERT_NE (restored, nullptr);

        // The states are written out as text only on a mismatch, to show the two versions side by
        // side in the failure.
        if (! lilv_state_equals (saved, restored))
        {
            const auto text = [&] (const LilvState* s)
            {
                char* t = lilv_state_to_string (c.world, &urids.mapFeatureData, &urids.unmapFeatureData, s,
                                                "urn:vantor:state", nullptr);
                std::string result = t != nullptr ? t : "(none)";
                lilv_free (t);
                return result;
            };

            ADD_FAILURE() << "the restored instance saves a different state\nsaved:\n" << text (saved)
                          << "\nrestored:\n" << text (restored);
        }

        lilv_state_free (saved);
        lilv_state_free (restored);

        // The restored instance must play the saved dry mix after half a second of silence.
        second->runSilence (0.5);
        Noise noise;
        int worstAt = -1;
        // The restored instance's own reported latency is used for the delay.
        const float worst = worstDistanceFromDelayedInput (*second, 16, (int) second->latency, noise, worstAt);
        EXPECT_LT (worst, 1.0e-4f) << "the restored instance does not play the saved dry mix; worst at frame "
                                   << worstAt << ", by " << worst;
    }

    /** Drives a lilv instance for the sweep: a fresh instance per rate and block size, fed noise
        written once; parameter changes arrive as patch:Set messages in the next counted run. */
    class Lv2SweepPlayer : public AudioThreadSweep::Player
    {
    public:
        explicit Lv2SweepPlayer (UridTable& table) : urids (table) {}

        void prepare (double sampleRate, int blockSize) override
        {
            // A new instance is made outside the counted process calls, so its setup allocations
            // never reach the findings. release() destroys the previous instance before the next
            // prepare.
            plugin = std::make_unique<RunningPlugin> (urids, sampleRate, blockSize);
            ASSERT_NE (plugin->instance, nullptr);
            // The input is written once, and process() never rewrites it, so every block plays the
            // same noise.
            for (auto& channel : plugin->audioIn)
                for (auto& x : channel)
                    x = noise.next();
        }

        void setModeAndDrive (int mode, float drivePercent) override
        {
            // The mode index is sent as a float, as any host sends a patch:Set value.
            pending = { { "mode", (float) mode }, { "drive", drivePercent } };
        }

        void stageBlock (int) override
        {
            // Staging runs outside the counting scope. Only the first block after setModeAndDrive
            // carries the messages; later blocks send an empty sequence but still get a fresh
            // output chunk.
            plugin->stage (pending);
            pending.clear();
        }

        // lilv_instance_run is called directly rather than run(), so no copying of audio input
        // happens inside the counted call.
        void process (int blockSize) override { lilv_instance_run (plugin->instance, (uint32_t) blockSize); }

        // Destroying the instance deactivates and frees it between settings, where nothing is
        // counted.
        void release() override { plugin.reset(); }

    private:
        UridTable& urids;
        std::unique_ptr<RunningPlugin> plugin;
        std::vector<PatchSet> pending;
        Noise noise;
    };

    // Real-time rule: after activation the audio thread never allocates or frees, and that
    // includes what JUCE's LV2 wrapper does around our callback.
    TEST_F (Lv2Host, NeverAllocatesOrFreesWhileRunningAtAnyRateBlockSizeModeOrDrive)
    {
        Lv2SweepPlayer player (urids);
        const auto findings = AudioThreadSweep::sweep (player);
        EXPECT_EQ (findings.settingsWithHeapUse, 0)
            << "of " << AudioThreadSweep::numSettings() << " settings, " << findings.settingsWithHeapUse
            << " allocated or freed on the audio thread (" << findings.allocations << " allocations, "
            << findings.frees << " frees in all); first: " << findings.first;
    }
    //==============================================================================================
    // What a careless or hostile host may send.

    bool allFinite (const std::vector<std::vector<float>>& channels)
    {
        // NaN and both infinities count as not finite.
        for (const auto& channel : channels)
            for (float x : channel)
                if (! std::isfinite (x))
                    return false;
        return true;
    }

    bool allSilent (const std::vector<std::vector<float>>& channels)
    {
        // Only exact zeros count as silence.
        for (const auto& channel : channels)
            for (float x : channel)
                if (x != 0.0f)
                    return false;
        return true;
    }

    std::vector<std::vector<float>> noiseFor (const RunningPlugin& p, Noise& noise)
    {
        // The noise is fresh on every call and sized by the instance's own block length, so it
        // suits instances made with any block length.
        std::vector<std::vector<float>> input (p.audioIn.size(), std::vector<float> ((size_t) p.blockLength));
        for (auto& channel : input)
            for (auto& x : channel)
                x = noise.next();
        return input;
    }

    // A value that is not a number, or not a number a float can hold, leaves the parameter as
    // it was; the plug-in keeps playing and never tells the host anything but numbers.
    TEST_F (Lv2Host, IgnoresParameterValuesThatAreNotNumbers)
    {
        auto p = start();
        ASSERT_NE (p->instance, nullptr);

        std::vector<PatchSet> valid;
        std::map<std::string, float> expected;
        for (const auto& property : kPublished)
        {
            // Mode gets 2 because its midpoint, 3.5, is no mode index. Every other property gets
            // its midpoint; for example, decaySeconds gets (0.2 + 30) / 2 = 15.1 and highpassHz
            // gets 1010.
            const float value = property.id == std::string ("mode") ? 2.0f : 0.5f * (property.minimum + property.maximum);
            valid.push_back ({ property.id, value });
            expected[property.id] = value;
        }
        // These valid values are what every property must still read after each hostile case.
        p->run (valid);

        struct Case { const char* what; float value; ValueAtom atom; };
        const Case cases[] = {
            { "NaN", std::numeric_limits<float>::quiet_NaN(), ValueAtom::floatNumber },
            { "+infinity", std::numeric_limits<float>::infinity(), ValueAtom::floatNumber },
            { "-infinity", -std::numeric_limits<float>::infinity(), ValueAtom::floatNumber },
            { "a double beyond any float", 0.0f, ValueAtom::doubleBeyondFloat },
            { "a string", 1.0f, ValueAtom::text },
        };

        Noise noise;
        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.what);
            std::vector<PatchSet> hostile;
            // Every published property receives the same bad value in one block.
            for (const auto& property : kPublished)
                hostile.push_back ({ property.id, c.value, c.atom });

            // Noise is played through the block, so non-finite output caused by the bad values
            // would show.
            p->run (hostile, noiseFor (*p, noise));
            EXPECT_TRUE (allFinite (p->audioOut));

            // Asking for every value right away shows whether any parameter took the bad value.
            p->runAskingForEveryValue();
            const auto told = p->announcedChanges();
            for (const auto& t : told)
                EXPECT_TRUE (std::isfinite (t.value)) << t.parameterId << " told as " << t.value;
            const auto changed = untoldValues (expected, publishedValues (told));
            EXPECT_TRUE (changed.empty()) << changed;
        }

        // A finite value beyond the range is a value: it is held at the range's end.
        std::vector<PatchSet> huge;
        for (const auto& property : kPublished)
        {
            // 1e30 is finite and above every maximum, so each property must read back as its
            // maximum; for example, lowpassHz must read 20000.
            huge.push_back ({ property.id, 1.0e30f });
            expected[property.id] = property.maximum;
        }
        p->run (huge, noiseFor (*p, noise));
        EXPECT_TRUE (allFinite (p->audioOut));
        p->runAskingForEveryValue();
        const auto atMaximum = untoldValues (expected, publishedValues (p->announcedChanges()));
        EXPECT_TRUE (atMaximum.empty()) << atMaximum;
    }

    /** The plug-in's state interface, driven directly with a text of our choice, as a host
        restoring a damaged project would hand it over. */
    struct StateAccess
    {
        // The interface is null when the plug-in has no state extension. store() and restore()
        // call through it, so the corrupt-state test asserts on it first.
        explicit StateAccess (RunningPlugin& p)
            : instance (p.instance),
              features (p.getFeatures()),
              interface (static_cast<const LV2_State_Interface*> (lilv_instance_get_extension_data (p.instance, LV2_STATE__interface)))
        {
        }

        /** The state as the plug-in stores it, remembering the key and type it uses. */
        std::string store()
        {
            // storeValue keeps only the last property stored, along with its key and type; a
            // plug-in storing more than one would be reduced to the last.
            text.clear();
            interface->save (lilv_instance_get_handle (instance), storeValue, this, LV2_STATE_IS_POD, features);
            return text;
        }

        LV2_State_Status restore (const std::string& newText)
        {
            text = newText;
            // retrieveValue answers only the key remembered by store(), so restore() finds the
            // text only after store() has run at least once.
            return interface->restore (lilv_instance_get_handle (instance), retrieveValue, this, LV2_STATE_IS_POD, features);
        }

        LilvInstance* instance;
        const LV2_Feature* const* features;
        const LV2_State_Interface* interface;
        std::string text;
        uint32_t key = 0, type = 0;

    private:
        static LV2_State_Status storeValue (LV2_State_Handle handle, uint32_t key, const void* value, size_t size,
                                            uint32_t type, uint32_t)
        {
            auto& self = *static_cast<StateAccess*> (handle);
            self.key = key;
            self.type = type;
            // The text is copied without its final null, and a size of 0 gives an empty text.
            self.text.assign (static_cast<const char*> (value), size > 0 ? size - 1 : 0); // without the final null
            return LV2_STATE_SUCCESS;
        }

        static const void* retrieveValue (LV2_State_Handle handle, uint32_t key, size_t* size, uint32_t* type, uint32_t* flags)
        {
            auto& self = *static_cast<StateAccess*> (handle);
            // Any other key is reported as absent.
            if (key != self.key)
                return nullptr;
            *size = self.text.size() + 1;
            *type = self.type;
            *flags = LV2_STATE_IS_POD;
            // The size given above counts the null that c_str() supplies. The pointer stays valid
            // until text is next changed.
            return self.text.c_str();
        }
    };

    // A damaged project: the state text the host hands back is not what the plug-in wrote.
    // Nothing changes, the host hears of the failure where the text cannot be decoded, and no
    // exception reaches it (one did: "-1.A" asked for 2^64 - 1 bytes).
    TEST_F (Lv2Host, ACorruptStateChangesNothing)
    {
        auto p = start();
        ASSERT_NE (p->instance, nullptr);
        StateAccess state (*p);
        ASSERT_NE (state.interface, nullptr);
        // Non-default settings make the saved text differ from a default state, so a restore that
        // reset the plug-in would be caught.
        p->run ({ { "mode", 6.0f }, { "decaySeconds", 7.25f }, { "mix", 60.0f } });
        const auto before = state.store();
        ASSERT_FALSE (before.empty());

        struct Case { const char* what; std::string text; bool decodable; };
        const Case cases[] = {
            { "a negative size", "-1.A", false },
            { "a size beyond any memory", "99999999999999999999.A", false },
            { "a size the text cannot fill", "4000000000.AAAA", false },
            { "a cut-off text", before.substr (0, before.size() / 2), false },
            { "no dot", "12", false },
            { "no size", ".AAAA", false },
            { "an empty text", "", false },
            { "a megabyte of letters", std::string (1 << 20, 'x'), false },
            { "bytes that are not a state", "6.UdJ9M5rC", true },
        };

        Noise noise;
        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.what);
            // Every case is restored into the same instance; the check after each one shows that
            // no earlier case changed anything.
            const auto status = state.restore (c.text);
            if (! c.decodable)
            {
                // For a text marked decodable the status is left unchecked; only the unchanged
                // state and finite output are required.
                EXPECT_NE (status, LV2_STATE_SUCCESS);
            }
            // Whatever the status, the state stored afterwards must be exactly the text stored
            // before.
            EXPECT_EQ (state.store(), before);
            p->run ({}, noiseFor (*p, noise));
            EXPECT_TRUE (allFinite (p->audioOut));
        }
    }

    // Instantiation: values no host can mean are refused at once; a rate the plug-in cannot
    // run at gives an instance that plays silence (the rates are the plug-in's own business,
    // the wrapper only guards its buffers).
    TEST_F (Lv2Host, RefusesBlockLengthsAndRatesItCannotHonour)
    {
        // Refused means instantiation returns null. Silent means the instance plays only exact
        // zeros. Plays means some output is not zero.
        struct Case { double rate; int32_t maxBlock; enum { refused, silent, plays } outcome; };
        const Case cases[] = {
            { kSampleRate, -1, Case::refused },
            { kSampleRate, 0, Case::refused },
            { kSampleRate, 1 << 30, Case::refused },
            { std::numeric_limits<double>::quiet_NaN(), kBlockSize, Case::refused },
            { 0.0, kBlockSize, Case::refused },
            { -kSampleRate, kBlockSize, Case::refused },
            { 20.0, kBlockSize, Case::silent },
            { 7999.0, kBlockSize, Case::silent },
            { 384001.0, kBlockSize, Case::silent },
            { 1.0e8, kBlockSize, Case::silent },
            { 8000.0, kBlockSize, Case::plays },
            { 384000.0, 4096, Case::plays },
        };

        Noise noise;
        for (const auto& c : cases)
        {
            SCOPED_TRACE ("rate " + std::to_string (c.rate) + ", maxBlockLength " + std::to_string (c.maxBlock));
            // The instance is made directly rather than through start(), because the refused cases
            // are meant to leave instance null.
            RunningPlugin p (urids, c.rate, c.maxBlock);
            if (c.outcome == Case::refused)
            {
                EXPECT_EQ (p.instance, nullptr);
                continue;
            }
            ASSERT_NE (p.instance, nullptr);
            p.run ({}, noiseFor (p, noise));
            p.run ({}, noiseFor (p, noise)); // the dry part of the mix, past the latency
            EXPECT_TRUE (allFinite (p.audioOut));
            // With the default settings some wet or dry signal must come through at a supported
            // rate, while an unsupported rate must give only zeros.
            EXPECT_EQ (allSilent (p.audioOut), c.outcome == Case::silent);
        }
    }

    // An atom output with room for fewer events than the plug-in has to send: every event in
    // it is whole, and the values that did not fit follow in later blocks.
    TEST_F (Lv2Host, WritesOnlyWholeEventsWhenTheOutputIsSmall)
    {
        const auto patchSet = urids.map (LV2_PATCH__Set);
        const auto object = urids.map (LV2_ATOM__Object);

        // Bytes offered: less than one event; one event and part of the next; a few events.
        for (const size_t capacity : { 72u, 144u, 300u })
        {
            SCOPED_TRACE ("capacity " + std::to_string (capacity));
            auto p = start();
            ASSERT_NE (p->instance, nullptr);
            // The smaller capacity is set before the first run, so even the start announcements
            // must fit into it.
            p->outputCapacity = capacity;

            std::map<std::string, float> told;
            for (int block = 0; block < 16; ++block)
            {
                // Filling the buffer with set bits means any byte the plug-in claims but does not
                // write shows up as a nonsensical type or size rather than a harmless zero.
                std::fill (p->atomOut.begin(), p->atomOut.end(), ~uint64_t {}); // stale bytes a host may leave
                p->run();

                const auto* seq = reinterpret_cast<const LV2_Atom_Sequence*> (p->atomOut.data());
                // The sequence, including its 8-byte header, must fit within the bytes offered.
                ASSERT_LE (sizeof (LV2_Atom) + seq->atom.size, capacity);
                const auto* end = reinterpret_cast<const uint8_t*> (&seq->body) + seq->atom.size;
                LV2_ATOM_SEQUENCE_FOREACH (seq, ev)
                {
                    // An event ends after its 8-byte atom header and body, and that end must lie
                    // inside the sequence the plug-in declared.
                    const auto* eventEnd = reinterpret_cast<const uint8_t*> (&ev->body) + sizeof (LV2_Atom) + ev->body.size;
                    ASSERT_LE (eventEnd, end) << "an event runs past the sequence in block " << block;
                    ASSERT_EQ (ev->body.type, object);
                    EXPECT_EQ (reinterpret_cast<const LV2_Atom_Object*> (&ev->body)->body.otype, patchSet);
                }
                // Values are gathered over all 16 blocks, and a later announcement replaces an
                // earlier one.
                for (const auto& [id, value] : publishedValues (p->announcedChanges()))
                    told[id] = value;
            }
            // At 72 bytes no event fits, so only the two larger capacities must deliver every
            // value within the 16 blocks.
            if (capacity > 72u)
            {
                const auto missing = untoldValues ({}, told);
                EXPECT_TRUE (missing.empty()) << "not every value reached the host:" << missing;
            }
        }
    }
}
