/*
 * Implements the audio system over a libpulse threaded main loop held by a PulseConnection. Each
 * query takes the loop lock and starts an asynchronous server operation. The operation's callback
 * fills a query struct on the caller's stack and signals, while the caller blocks in
 * waitForOperationLocked. describe() is the shared lookup behind deviceInfo, setNominalSampleRate
 * and stream opening. Device-list notifications come from a sink/source subscription made in the
 * constructor and reach the single registered listener on the loop thread.
 */
#include "audio/platform/pulse/PulseAudioSystem.h"

#include "audio/platform/pulse/PulseDeviceIDs.h"
#include "audio/platform/pulse/PulseStream.h"
#include "audio/platform/pulse/PulseTransport.h"
#include "control/SystemLog.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

// Upper bound for connecting and for each server round trip; a query that times out is reported as
// an empty result.
constexpr int kQueryTimeoutMs = 5000;

// Both list operations append to the same ids, so the result lists sinks (outputs) first, then
// sources (inputs).
struct ListQuery {
    explicit ListQuery(PulseConnection* c) : connection(c) {}
    PulseConnection* connection;
    std::vector<AudioDeviceID> ids;
    bool failed = false;
};

template <typename Info>
void ListCallback(const Info* info, int eol, ListQuery* query, AudioDeviceID (*toID)(uint32_t)) {
    // libpulse calls this once per entry with eol 0, then once more with eol 1 at the end or with
    // a negative eol on error; any non-zero eol ends the wait by signalling.
    if (eol < 0)
        query->failed = true;
    else if (info)
        query->ids.push_back(toID(info->index));
    if (eol != 0)
        query->connection->signal();
}

void SinkListCallback(pa_context*, const pa_sink_info* info, int eol, void* userdata) {
    ListCallback(info, eol, static_cast<ListQuery*>(userdata), PulseSinkID);
}

void SourceListCallback(pa_context*, const pa_source_info* info, int eol, void* userdata) {
    ListCallback(info, eol, static_cast<ListQuery*>(userdata), PulseSourceID);
}

// Filled by a by-index lookup; found stays false when the server returns no entry, and describe()
// turns that into nullopt.
struct InfoQuery {
    explicit InfoQuery(PulseConnection* c) : connection(c) {}
    PulseConnection* connection;
    bool found = false;
    AudioDeviceInfo info;
    std::string serverName;
    pa_channel_map channelMap{};
};

// One pretty name per map position, or an empty string where libpulse has none, matching
// AudioDeviceInfo's rule for unnamed channels.
std::vector<std::string> ChannelNames(const pa_channel_map& map) {
    std::vector<std::string> names;
    for (unsigned i = 0; i < map.channels; ++i) {
        const char* name = pa_channel_position_to_pretty_string(map.map[i]);
        names.emplace_back(name ? name : "");
    }
    return names;
}

template <typename Info>
void FillInfo(const Info& source, bool isSink, bool isHardware, bool isNetwork, InfoQuery* query) {
    AudioDeviceInfo& info = query->info;
    // Uses the description when present, else the server name; uid is always the server name.
    info.name = source.description ? source.description : source.name;
    info.uid = source.name;
    (isSink ? info.outputStreams : info.inputStreams) = 1;
    (isSink ? info.outputChannelNames : info.inputChannelNames) = ChannelNames(source.channel_map);
    info.nominalSampleRate = source.sample_spec.rate;
    info.actualSampleRate = source.sample_spec.rate;
    // The server converts any rate it supports for our streams.
    info.availableSampleRates = {{1.0, double(PA_RATE_MAX)}};
    info.bufferFrameSize = PulseAudioSystem::kBlockFrames;
    info.transportType =
        PulseTransportType(pa_proplist_gets(source.proplist, PA_PROP_DEVICE_BUS),
                           pa_proplist_gets(source.proplist, PA_PROP_DEVICE_FORM_FACTOR),
                           pa_proplist_gets(source.proplist, PA_PROP_DEVICE_CLASS), isHardware, isNetwork);
    query->serverName = source.name;
    query->channelMap = source.channel_map;
    query->found = true;
}

void SinkInfoCallback(pa_context*, const pa_sink_info* info, int eol, void* userdata) {
    auto* query = static_cast<InfoQuery*>(userdata);
    if (info)
        FillInfo(*info, true, info->flags & PA_SINK_HARDWARE, info->flags & PA_SINK_NETWORK, query);
    if (eol != 0)
        query->connection->signal();
}

void SourceInfoCallback(pa_context*, const pa_source_info* info, int eol, void* userdata) {
    auto* query = static_cast<InfoQuery*>(userdata);
    if (info)
        FillInfo(*info, false, info->flags & PA_SOURCE_HARDWARE, info->flags & PA_SOURCE_NETWORK, query);
    if (eol != 0)
        query->connection->signal();
}

// pipewire-pulse calls itself "PulseAudio (on PipeWire 0.3.65)".
void ServerInfoCallback(pa_context*, const pa_server_info* info, void* userdata) {
    auto* query = static_cast<std::pair<PulseConnection*, bool>*>(userdata);
    // A null info or a null server name counts as not PipeWire.
    query->second = info && info->server_name && std::strstr(info->server_name, "PipeWire");
    query->first->signal();
}

// If the request cannot be sent or times out, the callback never sets second, so the server is
// taken as PulseAudio and gets one-block server buffers.
bool ServerIsPipeWire(PulseConnection* connection) {
    std::pair<PulseConnection*, bool> query{connection, false};
    connection->waitForOperationLocked(
        pa_context_get_server_info(connection->context(), ServerInfoCallback, &query), kQueryTimeoutMs);
    return query.second;
}

} // namespace

PulseAudioSystem::PulseAudioSystem() : mConnection(std::make_unique<PulseConnection>("Roomfit")) {
    // The handler runs from the connection's state callback on the loop thread with the loop lock
    // held, so it may touch the lock-guarded fields and call the listener directly.
    mConnection->setFailureHandler([this] {
        mConnected = false;
        mConnectionError = "the sound server has gone away";
        SystemLog("PulseAudio - the connection to the sound server was lost");
        // Every device is gone with the server.
        notifyDeviceListChanged();
    });
    // On failure the object stays usable but unconnected: mConnected stays false, no subscription
    // is made, and every query returns an empty result because isReadyLocked fails.
    if (!mConnection->connect(kQueryTimeoutMs, &mConnectionError)) {
        SystemLog("PulseAudio - could not connect to the sound server: %s", mConnectionError.c_str());
        return;
    }
    // libpulse calls from this thread need the loop lock, which also keeps the loop thread from
    // dispatching events until the callback and subscription are both set.
    PulseConnection::Lock lock(*mConnection);
    mConnected = true;
    mIsPipeWire = ServerIsPipeWire(mConnection.get());
    pa_context_set_subscribe_callback(mConnection->context(), SubscribeCallback, this);
    pa_operation* operation = pa_context_subscribe(
        mConnection->context(),
        pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SOURCE), nullptr, nullptr);
    // The subscribe result is not awaited; only a failure to send the request is logged, and
    // device changes then go unreported except on connection loss.
    if (operation)
        pa_operation_unref(operation);
    else
        SystemLog("PulseAudio - could not watch the device list");
}

PulseAudioSystem::~PulseAudioSystem() {
    {
        // Clearing the listener under the lock ensures no notification reaches it from here on;
        // destroying the connection afterwards stops the loop.
        PulseConnection::Lock lock(*mConnection);
        mListener = nullptr;
    }
    mConnection.reset();
}

bool PulseAudioSystem::isConnected() const {
    PulseConnection::Lock lock(*mConnection);
    // mConnected covers a connect that never succeeded or a loss already handled; isReadyLocked
    // checks the context's current state.
    return mConnected && mConnection->isReadyLocked();
}

std::string PulseAudioSystem::connectionError() const {
    PulseConnection::Lock lock(*mConnection);
    return mConnectionError;
}

void PulseAudioSystem::SubscribeCallback(pa_context*, pa_subscription_event_type_t type, uint32_t,
                                         void* userdata) {
    const auto facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
    const auto kind = type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
    // Volume, state and other property changes arrive as "change" events: not device-list changes.
    if ((facility == PA_SUBSCRIPTION_EVENT_SINK || facility == PA_SUBSCRIPTION_EVENT_SOURCE) &&
        (kind == PA_SUBSCRIPTION_EVENT_NEW || kind == PA_SUBSCRIPTION_EVENT_REMOVE))
        static_cast<PulseAudioSystem*>(userdata)->notifyDeviceListChanged();
}

void PulseAudioSystem::notifyDeviceListChanged() {
    if (mListener)
        mListener(mListenerContext);
}

void PulseAudioSystem::setDeviceListListener(AudioDeviceListListener listener, void* context) {
    // Listeners run on the loop thread with the lock held, so none is running while we hold it.
    PulseConnection::Lock lock(*mConnection);
    mListener = listener;
    mListenerContext = context;
}

std::optional<std::vector<AudioDeviceID>> PulseAudioSystem::devices() {
    PulseConnection::Lock lock(*mConnection);
    if (!mConnection->isReadyLocked())
        return std::nullopt;
    // A failed send, a timeout, or an error entry from either list makes the whole result nullopt
    // rather than a partial list.
    ListQuery query{mConnection.get()};
    if (!mConnection->waitForOperationLocked(
            pa_context_get_sink_info_list(mConnection->context(), SinkListCallback, &query),
            kQueryTimeoutMs) ||
        !mConnection->waitForOperationLocked(
            pa_context_get_source_info_list(mConnection->context(), SourceListCallback, &query),
            kQueryTimeoutMs) ||
        query.failed)
        return std::nullopt;
    return query.ids;
}

std::optional<PulseAudioSystem::Description> PulseAudioSystem::describe(AudioDeviceID device) {
    if (device == 0)
        return std::nullopt;
    PulseConnection::Lock lock(*mConnection);
    if (!mConnection->isReadyLocked())
        return std::nullopt;
    InfoQuery query{mConnection.get()};
    // PulseIndexOfID gives the server index, and IsPulseSinkID picks between the sink lookup and
    // the source lookup.
    const uint32_t index = PulseIndexOfID(device);
    pa_operation* operation =
        IsPulseSinkID(device)
            ? pa_context_get_sink_info_by_index(mConnection->context(), index, SinkInfoCallback, &query)
            : pa_context_get_source_info_by_index(mConnection->context(), index, SourceInfoCallback, &query);
    if (!mConnection->waitForOperationLocked(operation, kQueryTimeoutMs) || !query.found)
        return std::nullopt;
    return Description{std::move(query.info), std::move(query.serverName), query.channelMap};
}

std::optional<AudioDeviceInfo> PulseAudioSystem::deviceInfo(AudioDeviceID device) {
    auto description = describe(device);
    if (!description)
        return std::nullopt;
    return std::move(description->info);
}

bool PulseAudioSystem::setNominalSampleRate(AudioDeviceID device, double sampleRate) {
    // The negated range test also rejects NaN; the device must still be describable, yet nothing
    // is sent to the server.
    if (!(sampleRate >= 1.0 && sampleRate <= double(PA_RATE_MAX)) || !describe(device))
        return false;
    // The rate is stored on our side only, per device. Each stream opened afterwards asks for this
    // rate (say 44100 on a 48 kHz sink), and the server converts.
    mStreamRates[device] = sampleRate;
    return true;
}

double PulseAudioSystem::streamRate(AudioDeviceID device, const Description& description) const {
    const auto it = mStreamRates.find(device);
    // Without a rate set here, a stream runs at the device's reported rate.
    return it != mStreamRates.end() ? it->second : description.info.nominalSampleRate;
}

std::unique_ptr<AudioStream> PulseAudioSystem::openCaptureStream(AudioDeviceID device,
                                                                 AudioCaptureCallback capture,
                                                                 AudioStreamFailedCallback failed,
                                                                 void* context) {
    const auto description = describe(device);
    // A sink reports inputStreams 0, so capturing from an output device returns nullptr, as does a
    // missing callback.
    if (!description || description->info.inputStreams == 0 || !capture)
        return nullptr;
    return std::make_unique<PulseStream>(AudioDirection::Input, description->serverName,
                                         description->channelMap, streamRate(device, *description),
                                         kBlockFrames,
                                         mIsPipeWire ? kPipeWireServerBlocks : kPulseServerBlocks,
                                         PulseStream::Callbacks{capture, nullptr, failed, context});
}

std::unique_ptr<AudioStream> PulseAudioSystem::openPlaybackStream(AudioDeviceID device,
                                                                  AudioRenderCallback render,
                                                                  AudioStreamFailedCallback failed,
                                                                  void* context) {
    const auto description = describe(device);
    // Mirror of openCaptureStream: a source reports outputStreams 0, so playback on an input
    // device, or without a render callback, yields nullptr.
    if (!description || description->info.outputStreams == 0 || !render)
        return nullptr;
    return std::make_unique<PulseStream>(AudioDirection::Output, description->serverName,
                                         description->channelMap, streamRate(device, *description),
                                         kBlockFrames,
                                         mIsPipeWire ? kPipeWireServerBlocks : kPulseServerBlocks,
                                         PulseStream::Callbacks{nullptr, render, failed, context});
}
