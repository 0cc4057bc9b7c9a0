/*
 * Exposes the audio player to Lua as functions named audio.*, each a lambda that converts its Lua
 * arguments and forwards to the player or to one source found by id. Times cross over as
 * microseconds in Lua numbers, through toTime and fromTime. Functions that accept several sources
 * take one numeric id or a table of ids; for play, pause, stop and setPlaybackTime a table goes to
 * the player's applyGroup, while setPitch and setFilter set each id in turn. An ids argument of
 * any other type does nothing.
 */
#include "sfx/bridge/AudioBridge.hpp"

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "sfx/AudioPlayer.hpp"
#include "sfx/SoundResource.hpp"

namespace lua
{

namespace
{
    using kvn::sfx::AbstractAudioSource;

    // Truncated toward zero; values beyond the range saturate and NaN gives 0, where a plain
    // conversion would be undefined.
    template <class I> I truncateTo(double value)
    {
        if (std::isnan(value))
            return 0;
        // The maximum converted to double can round up: for 64-bit integers it becomes exactly
        // 2^63, which does not fit, hence >=. Example for int: 3e10 gives 2147483647 and -2.7
        // gives -2.
        if (value >= static_cast<double>(std::numeric_limits<I>::max()))
            return std::numeric_limits<I>::max();
        if (value <= static_cast<double>(std::numeric_limits<I>::min()))
            return std::numeric_limits<I>::min();
        return static_cast<I>(value);
    }

    sf::Time toTime(double microseconds)
    {
        return sf::microseconds(truncateTo<sf::Int64>(microseconds));
    }

    double fromTime(sf::Time time)
    {
        // Exact only up to 2^53 microseconds, the range a double holds without rounding.
        return static_cast<double>(time.asMicroseconds());
    }

    bool isNumber(const Object& value)
    {
        return value.getType() == LUA_TNUMBER;
    }

    bool isTable(const Object& value)
    {
        return value.getType() == LUA_TTABLE;
    }

    // A table of ids: elements 1..#t, numbers (numeric strings too) truncated toward zero, any
    // other element 0.
    std::vector<int> readIds(const Object& value)
    {
        Table table(value);
        // The count comes from the table's length operator; ids keep their order and duplicates.
        std::int64_t count = table.length();
        std::vector<int> ids;
        for (std::int64_t i = 1; i <= count; ++i)
        {
            std::optional<double> id = table.get<Object>(i).as<std::optional<double>>();
            ids.push_back(id ? truncateTo<int>(*id) : 0);
        }
        return ids;
    }

    AbstractAudioSource::FilterSettings readFilter(const std::optional<Table>& table)
    {
        AbstractAudioSource::FilterSettings settings;
        // A missing argument or a non-table leaves FilterSettings' defaults unchanged.
        if (!table || !isTable(*table))
            return settings;
        auto number = [&](const char* key, double fallback) {
            return table->get<Object>(key).as<std::optional<double>>().value_or(fallback);
        };
        // A type that is not a number means no filter; each gain that is missing or not numeric
        // becomes 1.
        settings.type = table->get<Object>("type").getType() == LUA_TNUMBER ? table->get<Object>("type").as<std::int32_t>() : 0;
        settings.gain = static_cast<float>(number("gain", 1.0));
        settings.gainHF = static_cast<float>(number("gainHF", 1.0));
        settings.gainLF = static_cast<float>(number("gainLF", 1.0));
        return settings;
    }
}

AudioBridge::AudioBridge(kvn::sfx::AudioPlayer* player) : player(player) {}

void AudioBridge::registerFunctions(StateHandle& state)
{
    // Every function below finds its sources through this, passing the id straight to
    // getSourceOrNull.
    auto source = [this](int id) -> AbstractAudioSource& { return player->getSourceOrNull(id); };

    registerFunction(state, "audio.createStaticSource", [this](std::string path, std::optional<bool> async) {
        // An omitted async flag is passed as false.
        return player->createSource(path, async.value_or(false));
    });
    registerFunction(state, "audio.createStreamingSource", [this](std::string path) { return player->createStreamingSource(path); });
    registerFunction(state, "audio.getAsyncLoadPendingCount", [this]() { return player->getAsyncLoadPendingCount(); });
    registerFunction(state, "audio.getAsyncLoadCapacity", [this]() { return player->getAsyncLoadCapacity(); });
    registerFunction(state, "audio.getActiveSources", [this]() { return player->getActiveSources(); });

    registerFunction(state, "audio.play", [this, source](Object ids, std::optional<double> offset) {
        std::optional<sf::Time> time = offset ? std::optional(toTime(*offset)) : std::nullopt;
        // A single id with no offset just plays; with an offset it goes through applyGroup like a
        // table, so the status and the offset are given in one call.
        if (isNumber(ids) && !time)
            source(ids.as<int>()).play();
        else if (isNumber(ids))
            player->applyGroup({ids.as<int>()}, kvn::sfx::Playing, time);
        else if (isTable(ids))
            player->applyGroup(readIds(ids), kvn::sfx::Playing, time);
    });
    registerFunction(state, "audio.pause", [this, source](Object ids) {
        if (isNumber(ids))
            source(ids.as<int>()).pause();
        else if (isTable(ids))
            player->applyGroup(readIds(ids), kvn::sfx::Paused, std::nullopt);
    });
    registerFunction(state, "audio.stop", [this, source](Object ids) {
        if (isNumber(ids))
            source(ids.as<int>()).stop();
        else if (isTable(ids))
            player->applyGroup(readIds(ids), kvn::sfx::Stopped, std::nullopt);
    });
    registerFunction(state, "audio.resetAll", [this]() {
        player->removeAllSources();
        player->clearCache();
    });

    registerFunction(state, "audio.isPlaying", [source](int id) { return source(id).getStatus() == kvn::sfx::Playing; });
    registerFunction(state, "audio.isPaused", [source](int id) { return source(id).getStatus() == kvn::sfx::Paused; });
    registerFunction(state, "audio.isStopped", [source](int id) { return source(id).getStatus() == kvn::sfx::Stopped; });
    // Microseconds; for a StaticAudioSource this waits until its resource has finished loading.
    registerFunction(state, "audio.getLength", [source](int id) { return fromTime(source(id).getDuration()); });

    registerFunction(state, "audio.setLoop", [source](int id, bool active, std::optional<double> startArgument, std::optional<double> endArgument) {
        // Omitted or negative start and end become zero; an end of zero means the end of the file
        // for a streaming source, and a static source uses only the flag. Example: setLoop(id,
        // true, 2000000) loops from 2 s to the end.
        const double start = startArgument.value_or(0), end = endArgument.value_or(0);
        source(id).setLoop({active, start < 0 ? sf::Time::Zero : toTime(start), end < 0 ? sf::Time::Zero : toTime(end)});
    });
    registerFunction(state, "audio.getLoop", [source](ThisState L, int id) {
        AbstractAudioSource::LoopInfo loop = source(id).getLoop();
        // Room for three fields, active, start and end, the times in microseconds.
        Table table = Table::create(L, 0, 3);
        table.set("active", loop.active);
        table.set("start", fromTime(loop.start));
        table.set("end", fromTime(loop.end));
        return table;
    });

    registerFunction(state, "audio.setPlaybackTime", [this, source](Object ids, double time) {
        if (isNumber(ids))
            source(ids.as<int>()).setPlayingOffset(toTime(time));
        else if (isTable(ids))
            player->applyGroup(readIds(ids), std::nullopt, toTime(time));
    });
    registerFunction(state, "audio.getPlaybackTime", [source](int id) { return fromTime(source(id).getPlayingOffset()); });

    registerFunction(state, "audio.setVolume", [source](int id, float volume) { source(id).setVolume(volume); });
    registerFunction(state, "audio.getVolume", [source](int id) { return source(id).getVolume(); });
    registerFunction(state, "audio.setPitch", [source](Object ids, float pitch) {
        if (isNumber(ids))
            source(ids.as<int>()).setPitch(pitch);
        else if (isTable(ids))
            for (int id : readIds(ids))
                source(id).setPitch(pitch);
    });
    registerFunction(state, "audio.getPitch", [source](int id) { return source(id).getPitch(); });
    registerFunction(state, "audio.setPosition", [source](int id, float x, float y, float z) { source(id).setPosition({x, y, z}); });
    registerFunction(state, "audio.getPosition", [source](int id) {
        sf::Vector3f p = source(id).getPosition();
        return std::vector<float>{p.x, p.y, p.z};
    });
    registerFunction(state, "audio.setAttenuation", [source](int id, float attenuation) { source(id).setAttenuation(attenuation); });
    registerFunction(state, "audio.getAttenuation", [source](int id) { return source(id).getAttenuation(); });
    registerFunction(state, "audio.setMinimumDistance", [source](int id, float distance) { source(id).setMinDistance(distance); });
    registerFunction(state, "audio.getMinimumDistance", [source](int id) { return source(id).getMinDistance(); });

    registerFunction(state, "audio.setFilter", [source](Object ids, std::optional<Table> table) {
        // The settings are read once and given unchanged to every id.
        AbstractAudioSource::FilterSettings settings = readFilter(table);
        if (isNumber(ids))
            source(ids.as<int>()).setFilter(settings);
        else if (isTable(ids))
            for (int id : readIds(ids))
                source(id).setFilter(settings);
    });
    registerFunction(state, "audio.getFilter", [source](ThisState L, int id) -> Object {
        AbstractAudioSource::FilterSettings filter = source(id).getFilter();
        // No filter gives nil; a source whose filter variant is valueless reports type -1 and gets
        // a table holding only that type.
        if (filter.type == 0)
            return Object();
        Table table = Table::create(L, 0, 4);
        table.set("type", filter.type);
        // Band-pass (3) meets both conditions, so gain is set twice with the same value, alongside
        // both band gains.
        if (filter.type == 1 || filter.type == 3)
        {
            table.set("gain", filter.gain);
            table.set("gainHF", filter.gainHF);
        }
        if (filter.type == 2 || filter.type == 3)
        {
            table.set("gain", filter.gain);
            table.set("gainLF", filter.gainLF);
        }
        return table;
    });

    registerFunction(state, "audio.setKeepAlive", [source](int id, bool keep) { source(id).setKeepAlive(keep); });
    registerFunction(state, "audio.isKeepAlive", [source](int id) { return source(id).isKeepAlive(); });
}

} // namespace lua
