/*
 * Keeps two first-in, first-out lanes and counts their bytes to decide when stream output is
 * dropped, when it resumes and when the page has overflowed. The caller alternates take() and
 * written(), with one frame in flight at a time, because only written() gives the bytes back.
 */
#include "bridge/send_queue.h"

#include <algorithm>

namespace tavrino::bridge {

SendQueue::Push SendQueue::push_reply(Frame frame) {
    reply_bytes_ += frame.bytes->size();
    replies_.push_back(std::move(frame));
    return outcome();
}

SendQueue::Push SendQueue::push_event(Frame frame) {
    if (!frame.binary) {
        queue_event(std::move(frame));
        return outcome();
    }
    const std::string_view header = byte_stream_header(*frame.bytes);
    auto gap = std::find(gaps_.begin(), gaps_.end(), header);
    if (gap != gaps_.end()) {
        // Dropping starts past the drop limit but ends only below room: by default it begins above
        // 2 MiB and lasts until under 1 MiB.
        if (event_bytes_ >= limits_.room) {
            ++dropped_frames_;
            return Push::dropped;
        }
        gaps_.erase(gap);
        // Header plus text is itself a valid frame of that stream, queued ahead of the output that
        // resumes.
        std::string marker(header);
        marker.append(kDroppedOutputMarker);
        queue_event({std::make_shared<const std::string>(std::move(marker)), true});
    } else if (event_bytes_ + frame.bytes->size() > limits_.drop) {
        gaps_.emplace_back(header);
        ++dropped_frames_;
        return Push::dropped;
    }
    queue_event(std::move(frame));
    return outcome();
}

void SendQueue::queue_event(Frame frame) {
    event_bytes_ += frame.bytes->size();
    events_.push_back(std::move(frame));
}

void SendQueue::queue_markers() {
    for (const std::string& header : gaps_) {
        std::string marker = header;
        marker.append(kDroppedOutputMarker);
        queue_event({std::make_shared<const std::string>(std::move(marker)), true});
    }
    gaps_.clear();
}

SendQueue::Push SendQueue::outcome() const {
    // The frame is already queued when overflow is reported.
    return queued_bytes() > limits_.close ? Push::overflow : Push::queued;
}

std::optional<Frame> SendQueue::take() {
    std::deque<Frame>& lane = replies_.empty() ? events_ : replies_;
    if (lane.empty()) return std::nullopt;
    Frame frame = std::move(lane.front());
    lane.pop_front();
    in_flight_ = frame.bytes->size();
    // The lane is remembered because replies may arrive before written() runs.
    in_flight_reply_ = &lane == &replies_;
    return frame;
}

bool SendQueue::written() {
    const bool had_room = has_room();
    if (in_flight_reply_) {
        reply_bytes_ -= in_flight_;
    } else {
        event_bytes_ -= in_flight_;
    }
    in_flight_ = 0;
    // Markers are queued even if the stream stays silent, and before the last has_room() so their
    // bytes count.
    if (!gaps_.empty() && event_bytes_ < limits_.room) queue_markers();
    return !had_room && has_room();
}

void SendQueue::clear() {
    replies_.clear();
    events_.clear();
    gaps_.clear();
    reply_bytes_ = 0;
    event_bytes_ = 0;
    in_flight_ = 0;
}

}  // namespace tavrino::bridge
