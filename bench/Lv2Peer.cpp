/*
 * Hosts one stereo LV2 plug-in offline through lilv, so it can be run block by block alongside
 * other code. load reads one bundle or every installed one, finds the plug-in by URI and
 * instantiates it with a URID map, buffer-size options, bounded block length and an inline worker,
 * then connects its ports once and activates it. Control values and atom buffers live in Host at
 * fixed addresses, so setControl and setFreeWheeling only write floats the plug-in reads at its
 * next run. Each run refills the atom ports, turning properties queued by setProperty into
 * patch:Set events, then points the audio ports at the caller's buffers and runs one block.
 */
#include "Lv2Peer.h"

// The LV2 headers are not clean under our warning set.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wparentheses"
#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#pragma GCC diagnostic pop
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/patch/patch.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>

#include <cmath>
#include <cstdint>
#include <cstring>

namespace
{
    // Size in bytes of every atom port buffer; buffers are held as 65536 / 8 = 8192 uint64_t so
    // their start keeps the 64-bit alignment LV2 atoms need.
    constexpr size_t kAtomBytes = 65536;

    /** The URID map every LV2 host must give: URIs numbered in the order they are first asked. */
    struct UridMap
    {
        // Each URI maps to the id it was first given; the map only grows, so an id stays valid for
        // the peer's life.
        std::unordered_map<std::string, LV2_URID> ids;
        // The handle is this object's own address, so the map must not be copied or moved once the
        // plug-in has seen it; it lives inside a heap-held Host.
        LV2_URID_Map feature { this, &UridMap::map };

        static LV2_URID map (LV2_URID_Map_Handle handle, const char* uri)
        {
            auto& ids = static_cast<UridMap*> (handle)->ids;
            // The id is the count before insertion plus one, so ids start at 1 and 0, which LV2
            // reserves as no URID, is never given. A URI already present keeps its id: mapping
            // "a", "b", then "a" again yields 1, 2, 1.
            return ids.emplace (uri, (LV2_URID) ids.size() + 1).first->second;
        }
        LV2_URID operator() (const char* uri) { return map (this, uri); }
    };
}

// Everything the plug-in may hold a pointer to: features, options, control floats and atom
// buffers. It lives behind a unique_ptr so its address never changes after instantiation.
struct Lv2Peer::Host
{
    LilvWorld* world = lilv_world_new();
    const LilvPlugin* plugin = nullptr;
    LilvInstance* instance = nullptr;

    UridMap urids;
    // The plug-in reads these through the options below, by pointer, so they must stay members
    // rather than locals; maxBlock is overwritten from load's argument before instantiation.
    int32_t minBlock = 1, maxBlock = 256, sequenceSize = (int32_t) kAtomBytes;
    // Three options plus an all-zero entry that ends the list, as the LV2 options feature
    // requires.
    LV2_Options_Option options[4] {};
    LV2_Feature mapFeature { LV2_URID__map, &urids.feature };
    LV2_Feature optionsFeature { LV2_OPTIONS__options, options };
    // Announces that every block lies between minBlock and maxBlock; it carries no data.
    LV2_Feature boundedFeature { LV2_BUF_SIZE__boundedBlockLength, nullptr };
    LV2_Worker_Schedule schedule { this, &Host::scheduleWork };
    LV2_Feature workerFeature { LV2_WORKER__schedule, &schedule };
    // The null entry ends the feature list lilv passes to the plug-in.
    const LV2_Feature* features[5] { &mapFeature, &optionsFeature, &boundedFeature, &workerFeature, nullptr };

    std::vector<uint32_t> audioIn, audioOut;
    // One float per port, indexed by port number, though only control ports are connected to their
    // entry; the vector is sized once in connectPorts and never resized, since the plug-in keeps
    // pointers into it.
    std::vector<float> controls;
    std::unordered_map<std::string, uint32_t> controlBySymbol;
    std::vector<std::vector<uint64_t>> atomIns, atomOuts;
    // Port index of the lv2:freeWheeling input, or -1 when the plug-in has none.
    int freeWheelingPort = -1;

    std::string uri;
    LV2_Atom_Forge forge {};
    // Properties queued by setProperty, written into the next block's atom input and then cleared.
    std::vector<std::pair<LV2_URID, float>> pendingProperties;

    /** An offline host may do the plug-in's non-real-time work at once, in the calling thread. */
    static LV2_Worker_Status scheduleWork (LV2_Worker_Schedule_Handle handle, uint32_t size, const void* data)
    {
        // A plug-in may schedule work during instantiation, before instance is set; then there is
        // no worker interface to call and an error is returned.
        auto* h = static_cast<Host*> (handle);
        const auto* worker = h->instance != nullptr
            ? static_cast<const LV2_Worker_Interface*> (lilv_instance_get_extension_data (h->instance, LV2_WORKER__interface))
            : nullptr;
        if (worker == nullptr || worker->work == nullptr)
            return LV2_WORKER_ERR_UNKNOWN;
        // The work runs at once, inside the plug-in's own call, and its replies go straight to
        // respond.
        return worker->work (lilv_instance_get_handle (h->instance), &Host::respond, h, size, data);
    }

    static LV2_Worker_Status respond (LV2_Worker_Respond_Handle handle, uint32_t size, const void* data)
    {
        auto* h = static_cast<Host*> (handle);
        // Only reached from within work started by scheduleWork, which already found the instance
        // and its worker interface.
        const auto* worker = static_cast<const LV2_Worker_Interface*> (lilv_instance_get_extension_data (h->instance, LV2_WORKER__interface));
        return worker->work_response != nullptr ? worker->work_response (lilv_instance_get_handle (h->instance), size, data)
                                                : LV2_WORKER_SUCCESS;
    }

    ~Host()
    {
        if (instance != nullptr)
        {
            // Deactivate comes before free, and both before the world goes, since the instance
            // belongs to data the world loaded.
            lilv_instance_deactivate (instance);
            lilv_instance_free (instance);
        }
        lilv_world_free (world);
    }
};

Lv2Peer::Lv2Peer() : host (std::make_unique<Host>()) {}

Lv2Peer::~Lv2Peer() = default;

std::unique_ptr<Lv2Peer> Lv2Peer::load (const std::string& uri, double sampleRate, int maxBlock,
                                        const std::string& bundleDirectory)
{
    // The constructor is private, so make_unique cannot reach it; a failed instantiate drops the
    // peer here and Host's destructor frees whatever was made.
    std::unique_ptr<Lv2Peer> peer (new Lv2Peer());
    if (! peer->instantiate (uri, sampleRate, maxBlock, bundleDirectory))
        return nullptr;
    return peer;
}

bool Lv2Peer::instantiate (const std::string& uri, double sampleRate, int maxBlock, const std::string& bundleDirectory)
{
    auto& h = *host;
    if (bundleDirectory.empty())
    {
        // With no bundle given, every installed bundle is read.
        lilv_world_load_all (h.world);
    }
    else
    {
        // lilv wants a bundle's URI to end in a slash.
        LilvNode* bundle = lilv_new_file_uri (h.world, nullptr, (bundleDirectory + "/").c_str());
        lilv_world_load_bundle (h.world, bundle);
        lilv_node_free (bundle);
    }
    h.uri = uri;
    // The forge must get the URID map before writePendingProperties uses it.
    lv2_atom_forge_init (&h.forge, &h.urids.feature);
    LilvNode* uriNode = lilv_new_uri (h.world, uri.c_str());
    h.plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (h.world), uriNode);
    lilv_node_free (uriNode);
    if (h.plugin == nullptr)
        return false;

    // The options must be filled before instantiation, since a plug-in reads them then.
    h.maxBlock = maxBlock;
    const LV2_URID intType = h.urids (LV2_ATOM__Int);
    h.options[0] = { LV2_OPTIONS_INSTANCE, 0, h.urids (LV2_BUF_SIZE__minBlockLength), sizeof (int32_t), intType, &h.minBlock };
    h.options[1] = { LV2_OPTIONS_INSTANCE, 0, h.urids (LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), intType, &h.maxBlock };
    h.options[2] = { LV2_OPTIONS_INSTANCE, 0, h.urids (LV2_BUF_SIZE__sequenceSize), sizeof (int32_t), intType, &h.sequenceSize };
    h.options[3] = { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr };

    h.instance = lilv_plugin_instantiate (h.plugin, sampleRate, h.features);
    if (h.instance == nullptr)
        return false;
    connectPorts();
    lilv_instance_activate (h.instance);
    // Only exactly two audio inputs and two outputs are accepted, because run connects indices 0
    // and 1 of each; a plug-in with other counts still instantiated and activated but load returns
    // nullptr.
    return h.audioIn.size() == 2 && h.audioOut.size() == 2;
}

void Lv2Peer::connectPorts()
{
    auto& h = *host;
    LilvNode* inputPort = lilv_new_uri (h.world, LV2_CORE__InputPort);
    LilvNode* audioPort = lilv_new_uri (h.world, LV2_CORE__AudioPort);
    LilvNode* controlPort = lilv_new_uri (h.world, LV2_CORE__ControlPort);
    LilvNode* atomPort = lilv_new_uri (h.world, LV2_ATOM__AtomPort);
    LilvNode* freeWheeling = lilv_new_uri (h.world, LV2_CORE__freeWheeling);
    // setFreeWheeling writes into controls at this index, which reaches the plug-in once the loop
    // below connects that index as a control port.
    if (const LilvPort* port = lilv_plugin_get_port_by_designation (h.plugin, inputPort, freeWheeling))
        h.freeWheelingPort = (int) lilv_port_get_index (h.plugin, port);

    const uint32_t count = lilv_plugin_get_num_ports (h.plugin);
    h.controls.assign (count, 0.0f);
    std::vector<float> minimum (count), maximum (count), defaults (count);
    // lilv gives NaN for a range value the plug-in does not state.
    lilv_plugin_get_port_ranges_float (h.plugin, minimum.data(), maximum.data(), defaults.data());
    for (uint32_t i = 0; i < count; ++i)
    {
        const LilvPort* port = lilv_plugin_get_port_by_index (h.plugin, i);
        const bool input = lilv_port_is_a (h.plugin, port, inputPort);
        // Audio ports are only recorded here; run connects them to the caller's buffers each
        // block.
        if (lilv_port_is_a (h.plugin, port, audioPort))
        {
            (input ? h.audioIn : h.audioOut).push_back (i);
        }
        else if (lilv_port_is_a (h.plugin, port, controlPort))
        {
            // A control with no stated default starts at 0.
            h.controls[i] = std::isnan (defaults[i]) ? 0.0f : defaults[i];
            h.controlBySymbol[lilv_node_as_string (lilv_port_get_symbol (h.plugin, port))] = i;
            lilv_instance_connect_port (h.instance, i, &h.controls[i]);
        }
        else if (lilv_port_is_a (h.plugin, port, atomPort))
        {
            auto& buffers = input ? h.atomIns : h.atomOuts;
            // The outer vector may grow, but each inner buffer keeps its heap storage when moved,
            // so pointers already handed to the plug-in stay valid.
            buffers.emplace_back (kAtomBytes / sizeof (uint64_t), 0);
            lilv_instance_connect_port (h.instance, i, buffers.back().data());
        }
        else
        {
            // Ports of any other type get no buffer.
            lilv_instance_connect_port (h.instance, i, nullptr);
        }
    }
    for (auto* node : { inputPort, audioPort, controlPort, atomPort, freeWheeling })
        lilv_node_free (node);
}

bool Lv2Peer::setControl (const std::string& symbol, float value)
{
    const auto found = host->controlBySymbol.find (symbol);
    if (found == host->controlBySymbol.end())
        return false;
    // Takes effect at the next run, when the plug-in reads the connected float.
    host->controls[found->second] = value;
    return true;
}

bool Lv2Peer::setFreeWheeling (bool on)
{
    if (host->freeWheelingPort < 0)
        return false;
    host->controls[(size_t) host->freeWheelingPort] = on ? 1.0f : 0.0f;
    return true;
}

void Lv2Peer::setProperty (const std::string& propertyUri, float value)
{
    // Mapping the property URI here may give it a new id; the event itself is built at the next
    // run.
    host->pendingProperties.emplace_back (host->urids (propertyUri.c_str()), value);
}

void Lv2Peer::writePendingProperties (void* sequenceBuffer)
{
    auto& h = *host;
    auto& forge = h.forge;
    // Writes over the whole buffer from the start, as a fresh sequence.
    lv2_atom_forge_set_buffer (&forge, static_cast<uint8_t*> (sequenceBuffer), kAtomBytes);
    LV2_Atom_Forge_Frame sequence;
    // Unit 0 stamps events in audio frames.
    lv2_atom_forge_sequence_head (&forge, &sequence, 0);
    for (const auto& [property, value] : h.pendingProperties)
    {
        // Every event sits at frame 0 so the plug-in applies it before the first sample of the
        // block.
        lv2_atom_forge_frame_time (&forge, 0);
        LV2_Atom_Forge_Frame object;
        lv2_atom_forge_object (&forge, &object, 0, h.urids (LV2_PATCH__Set));
        lv2_atom_forge_key (&forge, h.urids (LV2_PATCH__subject));
        // The patch subject is the plug-in's own URI.
        lv2_atom_forge_urid (&forge, h.urids (h.uri.c_str()));
        lv2_atom_forge_key (&forge, h.urids (LV2_PATCH__property));
        lv2_atom_forge_urid (&forge, property);
        lv2_atom_forge_key (&forge, h.urids (LV2_PATCH__value));
        lv2_atom_forge_float (&forge, value);
        lv2_atom_forge_pop (&forge, &object);
    }
    lv2_atom_forge_pop (&forge, &sequence);
    // Clearing here means only one atom input receives the queued properties.
    h.pendingProperties.clear();
}

void Lv2Peer::clearAtomPorts()
{
    auto& h = *host;
    // An event sequence in, empty but for the properties set since the last block, and room for
    // the plug-in's messages out, as a host gives per block.
    for (auto& buffer : h.atomIns)
    {
        if (! h.pendingProperties.empty())
        {
            // writePendingProperties empties the queue, so with two atom inputs the first gets the
            // events and the second an empty sequence.
            writePendingProperties (buffer.data());
            continue;
        }
        auto* sequence = reinterpret_cast<LV2_Atom_Sequence*> (buffer.data());
        sequence->atom.type = h.urids (LV2_ATOM__Sequence);
        // An empty sequence holds only its body header: unit and pad, both zero.
        sequence->atom.size = sizeof (LV2_Atom_Sequence_Body);
        sequence->body = { 0, 0 };
    }
    for (auto& buffer : h.atomOuts)
    {
        auto* atom = reinterpret_cast<LV2_Atom*> (buffer.data());
        atom->type = h.urids (LV2_ATOM__Chunk);
        // An output buffer tells the plug-in its free room as a Chunk of 65536 minus the atom
        // header; the plug-in overwrites the size with what it wrote, so this is reset every
        // block.
        atom->size = (uint32_t) (kAtomBytes - sizeof (LV2_Atom));
    }
}

void Lv2Peer::run (const float* inL, const float* inR, float* outL, float* outR, int n)
{
    auto& h = *host;
    clearAtomPorts();
    // The caller's buffers may differ each call, so audio ports are reconnected before every run;
    // lilv takes non-const pointers though the inputs are only read.
    lilv_instance_connect_port (h.instance, h.audioIn[0], const_cast<float*> (inL));
    lilv_instance_connect_port (h.instance, h.audioIn[1], const_cast<float*> (inR));
    lilv_instance_connect_port (h.instance, h.audioOut[0], outL);
    lilv_instance_connect_port (h.instance, h.audioOut[1], outR);
    // n must not exceed the maxBlock given at load, the limit promised to the plug-in.
    lilv_instance_run (h.instance, (uint32_t) n);
}

std::string Lv2Peer::name() const
{
    LilvNode* n = lilv_plugin_get_name (host->plugin);
    // A plug-in without a stated name reads "?".
    std::string text = n != nullptr ? lilv_node_as_string (n) : "?";
    lilv_node_free (n);
    return text;
}
