/*
 * Renders the application's response graph into a PNG for the CLI. Both WriteGraphPicture
 * overloads build a FilterView, set its four toggles from the settings, fill it with channels, and
 * hand it to RenderGraphPicture with the title and scale. The first takes application channels,
 * coloured through the pool first; the second adds named lists of measurements as entries, each
 * taking the next colour of a fresh pool.
 */
#include "app/cli/GraphPictureOutput.h"

#include "app/cli/CliCommand.h"
#include "audio/MacChannel.h"
#include "ui/graph/ChannelColorPool.h"
#include "ui/graph/FilterView.h"
#include "ui/graph/GraphPicture.h"

#include <QDateTime>

namespace roomfit::cli {
namespace {

void ApplySettings(FilterView& view, const GraphPictureSettings& settings) {
    view.setShowAPFRs(settings.responses);
    view.setShowGhosts(settings.ghosts);
    view.setShowFilters(settings.filters);
    view.setShowFills(settings.fills);
}

void Save(FilterView& view, const std::string& path, const std::string& title, double scale) {
    const QImage picture = RenderGraphPicture(view, QString::fromStdString(title), scale);
    // Any save failure becomes a bad-input error without a system reason.
    if (!picture.save(QString::fromStdString(path), "PNG"))
        throw CliError("cannot write " + path);
}

} // namespace

std::string GraphPictureTitle(const std::string& device, const std::vector<std::string>& channelNames) {
    std::string names;
    for (const std::string& name : channelNames)
        names += (names.empty() ? "" : ", ") + name;
    const std::string date =
        QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")).toStdString();
    return date + " \u00b7 " + device + " \u00b7 " + names;
}

void WriteGraphPicture(const std::string& path, const std::vector<MacChannel*>& channels,
                       const std::string& title, const GraphPictureSettings& settings) {
    ChannelColorPool pool;
    for (MacChannel* channel : channels)
        pool.setChannelColor(*channel);
    FilterView view;
    ApplySettings(view, settings);
    view.updateWithChannels(channels);
    Save(view, path, title, settings.scale);
}

void WriteGraphPicture(const std::string& path, const std::vector<PictureChannel>& channels,
                       const std::string& title, const GraphPictureSettings& settings) {
    ChannelColorPool pool;
    FilterView view;
    ApplySettings(view, settings);
    for (const PictureChannel& channel : channels) {
        // When the pool runs out of colours, every further entry uses the last default colour.
        const QColor color =
            QColor::fromRgba(pool.takeColor().value_or(ChannelColorPool::defaultColors().back()));
        view.graphView()->addEntry(QString::fromStdString(channel.name), color, channel.measurements);
    }
    Save(view, path, title, settings.scale);
}

} // namespace roomfit::cli
