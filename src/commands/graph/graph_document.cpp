/*
 * Turns graph JSON into lists of nodes and edges in one streaming pass, and turns such lists back
 * into JSON. The parser reports each token to a reader whose value handlers ask slot() what the
 * top frame of a stack permits, then store the value in the node or edge being built or stop with
 * a worded error. A finished object joins the graph when it closes, so the list sizes double as
 * the index in error messages. Values under unknown keys are passed over by a depth counter that
 * leaves the stack alone.
 */
#include "commands/graph/graph_document.h"

#include <limits>
#include <utility>

#include "lib/utf8.h"

namespace tavrino::graph {
namespace {

// The declared fields, in output order. The bit of a field in a frame's `seen` mask is
// its index here.
constexpr std::string_view kNodeFields[] = {
    "id", "label", "file_type", "source_file", "source_location", "community", "community_name"};
constexpr std::string_view kEdgeFields[] = {"source", "target", "relation", "confidence", "weight"};
// The enumerators must keep the order of the name arrays above. index_of() returns an array
// position, key() stores it in the frame, and slot() and assign_text() compare it with these
// constants, so a field inserted in only one place would send values to the wrong member.
enum NodeField { kId, kLabel, kFileType, kSourceFile, kSourceLocation, kCommunity, kCommunityName };
enum EdgeField { kSource, kTarget, kRelation, kConfidence, kWeight };
// There is no name array for these two: key() sets them by hand, because kEdges answers to both
// "edges" and "links".
enum DocumentField { kNodes, kEdges };
constexpr int kUnknownField = -1;

// How long a string may be shown in an error before it is cut.
constexpr std::size_t kShownStringCodePoints = 40;

// The kinds of container that get a frame. The stack is never deeper than three, document, list,
// then node or edge, because anything nested further is either skipped or an error.
enum class Container { document, node_list, edge_list, node, edge };

// What the next value must be, given where the reader stands.
enum class Expect {
    document,
    node_list,
    edge_list,
    node,
    edge,
    required_text,
    optional_text,
    integer,
    number,
    // The value of an unknown key: any type will do, whole objects and lists included.
    ignored,
};

struct Frame {
    Container kind = Container::document;
    // Objects: the field whose value comes next (kUnknownField for a key that is not
    // ours) and the key as written; lists: the key they were given under.
    int field = kUnknownField;
    std::string key = {};
    // Objects: the declared fields given so far.
    unsigned seen = 0;
};

std::string_view expected_text(Expect expect) {
    switch (expect) {
        case Expect::document:
            return "a graph document object";
        case Expect::node_list:
            return "a list of nodes";
        case Expect::edge_list:
            return "a list of edges";
        case Expect::node:
            return "a node object";
        case Expect::edge:
            return "an edge object";
        case Expect::required_text:
            return "a string";
        case Expect::optional_text:
            return "a string or null";
        case Expect::integer:
            return "a signed 64-bit integer";
        case Expect::number:
            return "a number";
        case Expect::ignored:
            break;
    }
    return "nothing";
}

// Counts code points and not bytes, so the cut never falls inside a multi-byte character.
std::string shown_string(const std::string& text) {
    std::size_t end = 0;
    std::size_t count = 0;
    while (end < text.size() && count < kShownStringCodePoints) {
        std::size_t length = 0;
        decode_utf8_at(text, end, length);
        end += length;
        ++count;
    }
    // dump() adds the quotes and escapes control characters. The replace handler keeps it from
    // throwing on invalid UTF-8.
    std::string shown =
        json(text.substr(0, end)).dump(-1, ' ', false, json::error_handler_t::replace);
    // Goes in before the closing quote: a string of 45 letters shows as its first 40, three dots
    // and the quote.
    if (end < text.size()) shown.insert(shown.size() - 1, "...");
    return "string " + shown;
}

// Builds the graph from the parser's events as they come, so that nothing of the
// document but the graph itself is ever held, and every field given twice is seen (a
// tree of the document would keep one of the two silently).
class GraphReader {
  public:
    using number_integer_t = json::number_integer_t;
    using number_unsigned_t = json::number_unsigned_t;
    using number_float_t = json::number_float_t;
    using string_t = json::string_t;
    using binary_t = json::binary_t;

    GraphifyGraph graph;
    std::string error;

    // Null is accepted for optional fields and unknown keys. For a required one it is an error,
    // such as "invalid type: null, expected a string at nodes[0].id".
    bool null() {
        if (skipping()) return true;
        const Expect expect = slot();
        if (expect == Expect::ignored || expect == Expect::optional_text) return true;
        // The field was emptied when its object opened, so leaving it untouched is enough to
        // record it as absent.
        if (expect == Expect::integer || expect == Expect::number) return true;  // absent
        return wrong_type(expect, "null");
    }

    bool boolean(bool value) {
        if (skipping()) return true;
        const Expect expect = slot();
        if (expect == Expect::ignored) return true;
        return wrong_type(expect, std::string("boolean `") + (value ? "true" : "false") + "`");
    }

    // The parser sends only negative integers here and the others to number_unsigned(), so both
    // handlers need the same cases.
    bool number_integer(number_integer_t value) {
        if (skipping()) return true;
        const Expect expect = slot();
        if (expect == Expect::ignored) return true;
        if (expect == Expect::integer) {
            current_node_.community = value;
            return true;
        }
        if (expect == Expect::number) {
            current_edge_.weight = static_cast<double>(value);
            return true;
        }
        return wrong_type(expect, "integer `" + std::to_string(value) + "`");
    }

    bool number_unsigned(number_unsigned_t value) {
        if (skipping()) return true;
        const Expect expect = slot();
        if (expect == Expect::ignored) return true;
        const std::string shown = "integer `" + std::to_string(value) + "`";
        if (expect == Expect::integer) {
            // Beyond this limit the cast below would wrap to a negative number:
            // 9223372036854775807 is accepted as a community and 9223372036854775808 is refused. A
            // weight has no such limit, since it becomes a double.
            if (value > static_cast<number_unsigned_t>(std::numeric_limits<std::int64_t>::max())) {
                return fail_with("invalid value: " + shown + ", expected " +
                                 std::string(expected_text(expect)) + " at " + location());
            }
            current_node_.community = static_cast<std::int64_t>(value);
            return true;
        }
        if (expect == Expect::number) {
            current_edge_.weight = static_cast<double>(value);
            return true;
        }
        return wrong_type(expect, shown);
    }

    // Any number with a fraction or an exponent arrives here, so 3.0 is a fine weight but no valid
    // community. The error quotes the number as it was written, not as a double would print.
    bool number_float(number_float_t value, const string_t& text) {
        if (skipping()) return true;
        const Expect expect = slot();
        if (expect == Expect::ignored) return true;
        if (expect == Expect::number) {
            // Literals beyond the double range never get here: the parser refuses them.
            current_edge_.weight = value;
            return true;
        }
        return wrong_type(expect, "floating point `" + text + "`");
    }

    // The parser passes its own buffer by reference, which is why an accepted string can be moved
    // out and not copied.
    bool string(string_t& value) {
        if (skipping()) return true;
        const Expect expect = slot();
        if (expect == Expect::ignored) return true;
        if (expect == Expect::required_text || expect == Expect::optional_text) {
            assign_text(std::move(value));
            return true;
        }
        return wrong_type(expect, shown_string(value));
    }

    // JSON text has no binary values; the parser's interface requires the handler all the same.
    bool binary(binary_t&) { return fail_with("unexpected binary value at " + location()); }

    bool start_object(std::size_t) {
        if (skipping()) return enter_skipped();
        const Expect expect = slot();
        switch (expect) {
            case Expect::ignored:
                return enter_skipped();
            case Expect::document:
                stack_.push_back({Container::document});
                return true;
            case Expect::node:
                // Clears what the previous node left behind. Otherwise a node without "community"
                // would inherit the number of the one before it.
                current_node_ = {};
                stack_.push_back({Container::node});
                return true;
            case Expect::edge:
                current_edge_ = {};
                stack_.push_back({Container::edge});
                return true;
            default:
                return wrong_type(expect, "map");
        }
    }

    bool start_array(std::size_t) {
        if (skipping()) return enter_skipped();
        const Expect expect = slot();
        switch (expect) {
            case Expect::ignored:
                return enter_skipped();
            case Expect::node_list:
            case Expect::edge_list:
                // The new frame takes the key its list was given under, so that errors can say
                // "links[0]" when the document says "links". A list has no field of its own, hence
                // kUnknownField.
                stack_.push_back(
                    {expect == Expect::node_list ? Container::node_list : Container::edge_list,
                     kUnknownField, stack_.back().key});
                return true;
            default:
                return wrong_type(expect, "sequence");
        }
    }

    // Records which field the next value belongs to; slot(), assign_text() and location() all read
    // it from the frame. The check for duplicates has to be here, as the key event is the only
    // sign that a field is given again.
    bool key(string_t& name) {
        if (skipping()) return true;
        Frame& frame = stack_.back();
        int field = kUnknownField;
        std::string_view canonical = name;
        switch (frame.kind) {
            case Container::document:
                if (name == "nodes") field = kNodes;
                // Both names share one field and so one bit. A document with "edges" and then
                // "links" fails with "duplicate field edges (given again as links)", the names set
                // in backquotes.
                if (name == "edges" || name == "links") {
                    field = kEdges;
                    canonical = "edges";
                }
                break;
            case Container::node:
                field = index_of(kNodeFields, name);
                break;
            case Container::edge:
                field = index_of(kEdgeFields, name);
                break;
            default:
                break;
        }
        if (field != kUnknownField) {
            // For "file_type", index 2, the bit is 4. After "id" and "label" the mask is 3, so the
            // first "file_type" passes and makes it 7, and a second one finds its bit set. Unknown
            // keys have no bit and may repeat.
            const unsigned bit = 1U << field;
            if ((frame.seen & bit) != 0) {
                std::string message = "duplicate field `" + std::string(canonical) + "`";
                if (canonical != name) message += " (given again as `" + name + "`)";
                return fail_with(message + where_in_frame());
            }
            frame.seen |= bit;
        }
        frame.field = field;
        frame.key = std::move(name);
        return true;
    }

    // Checks that the required fields were given, then hands the finished item to the graph. A set
    // bit is proof enough of a usable value, since one of the wrong type would already have ended
    // the parse.
    bool end_object() {
        if (skipping()) return leave_skipped();
        const Frame& frame = stack_.back();
        switch (frame.kind) {
            case Container::document:
                // Only "nodes" is required. A document without "edges" or "links" gives a graph
                // with no edges.
                if ((frame.seen & (1U << kNodes)) == 0) return missing("nodes");
                break;
            case Container::node:
                if ((frame.seen & (1U << kId)) == 0) return missing(kNodeFields[kId]);
                if ((frame.seen & (1U << kLabel)) == 0) return missing(kNodeFields[kLabel]);
                graph.nodes.push_back(std::move(current_node_));
                break;
            case Container::edge:
                if ((frame.seen & (1U << kSource)) == 0) return missing(kEdgeFields[kSource]);
                if ((frame.seen & (1U << kTarget)) == 0) return missing(kEdgeFields[kTarget]);
                graph.edges.push_back(std::move(current_edge_));
                break;
            default:
                break;
        }
        // Popped only after the checks, because missing() reads the stack to say where the object
        // stands.
        stack_.pop_back();
        return true;
    }

    // Nothing to hand over here: the items joined the graph as each of them closed, and an empty
    // list is valid.
    bool end_array() {
        if (skipping()) return leave_skipped();
        stack_.pop_back();
        return true;
    }

    // Called by the parser for malformed text and for numbers out of range. Errors found by the
    // other handlers do not pass through here, so their message in `error` is not overwritten.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
        // "[json.exception.parse_error.101] parse error at line 1, column 9: ..." without
        // the library's bracketed tag, which says nothing to a user.
        std::string text = e.what();
        if (text.starts_with('[')) {
            const std::size_t close = text.find("] ");
            if (close != std::string::npos) text.erase(0, close + 2);
        }
        error = std::move(text);
        return false;
    }

  private:
    template <std::size_t N>
    static int index_of(const std::string_view (&fields)[N], std::string_view name) {
        for (std::size_t i = 0; i < N; ++i) {
            if (fields[i] == name) return static_cast<int>(i);
        }
        return kUnknownField;
    }

    // While this is true, the other handlers must leave the stack alone: its top is still the
    // frame that holds the unknown key, and reading resumes from there.
    [[nodiscard]] bool skipping() const { return skip_depth_ > 0; }
    bool enter_skipped() {
        // Each nested object or list adds one and its end takes one away. For an unknown key with
        // the value {"a": [1]} the depth goes 1, 2, 1, 0, and the next key is read normally.
        ++skip_depth_;
        return true;
    }
    bool leave_skipped() {
        --skip_depth_;
        return true;
    }

    // Decides from the top frame alone what may come next. An empty stack means the top-level
    // value, which must be an object. In a list every item has the same kind; in an object the
    // field set by key() decides.
    [[nodiscard]] Expect slot() const {
        if (stack_.empty()) return Expect::document;
        const Frame& frame = stack_.back();
        switch (frame.kind) {
            case Container::document:
                if (frame.field == kNodes) return Expect::node_list;
                if (frame.field == kEdges) return Expect::edge_list;
                return Expect::ignored;
            case Container::node_list:
                return Expect::node;
            case Container::edge_list:
                return Expect::edge;
            case Container::node:
                switch (frame.field) {
                    case kId:
                    case kLabel:
                        return Expect::required_text;
                    case kCommunity:
                        return Expect::integer;
                    case kUnknownField:
                        return Expect::ignored;
                    // Covers the remaining declared fields, which are all optional text. A new
                    // field of another type needs its own case above, or it would be read as a
                    // string.
                    default:
                        return Expect::optional_text;
                }
            case Container::edge:
                switch (frame.field) {
                    case kSource:
                    case kTarget:
                        return Expect::required_text;
                    case kWeight:
                        return Expect::number;
                    case kUnknownField:
                        return Expect::ignored;
                    default:
                        return Expect::optional_text;
                }
        }
        return Expect::ignored;
    }

    // Called only when slot() asked for text, which happens only inside a node or an edge, so the
    // second branch can take the frame for an edge.
    void assign_text(std::string value) {
        const Frame& frame = stack_.back();
        if (frame.kind == Container::node) {
            switch (frame.field) {
                case kId:
                    current_node_.id = std::move(value);
                    break;
                case kLabel:
                    current_node_.label = std::move(value);
                    break;
                case kFileType:
                    current_node_.file_type = std::move(value);
                    break;
                case kSourceFile:
                    current_node_.source_file = std::move(value);
                    break;
                case kSourceLocation:
                    current_node_.source_location = std::move(value);
                    break;
                case kCommunityName:
                    current_node_.community_name = std::move(value);
                    break;
                default:
                    break;
            }
        } else {
            switch (frame.field) {
                case kSource:
                    current_edge_.source = std::move(value);
                    break;
                case kTarget:
                    current_edge_.target = std::move(value);
                    break;
                case kRelation:
                    current_edge_.relation = std::move(value);
                    break;
                case kConfidence:
                    current_edge_.confidence = std::move(value);
                    break;
                default:
                    break;
            }
        }
    }

    // "nodes[3]" for the node or edge being read (the list's own key: "edges" or "links").
    [[nodiscard]] std::string item_name(std::size_t list_frame) const {
        // The item being read is not in the graph yet, so the current size is its index: with
        // three nodes stored, the open one is "nodes[3]".
        const Frame& list = stack_[list_frame];
        const std::size_t index =
            list.kind == Container::node_list ? graph.nodes.size() : graph.edges.size();
        return list.key + "[" + std::to_string(index) + "]";
    }

    // Where the value that just arrived stands: "nodes[3].community", "links[0]",
    // "nodes", or "the document" for the top level.
    [[nodiscard]] std::string location() const {
        if (stack_.empty()) return "the document";
        const Frame& frame = stack_.back();
        switch (frame.kind) {
            case Container::document:
                return frame.key;
            case Container::node_list:
            case Container::edge_list:
                // The value is itself a list item, so the list is the top frame. Within a node or
                // an edge the list is one frame further down, hence the 2 below.
                return item_name(stack_.size() - 1);
            case Container::node:
            case Container::edge:
                return item_name(stack_.size() - 2) + "." + frame.key;
        }
        return "the document";
    }

    // " in nodes[3]" for the object being read; nothing for the document itself.
    [[nodiscard]] std::string where_in_frame() const {
        if (stack_.back().kind == Container::document) return "";
        return " in " + item_name(stack_.size() - 2);
    }

    bool missing(std::string_view field) {
        return fail_with("missing field `" + std::string(field) + "`" + where_in_frame());
    }

    // Relies on the stack still being as it was when the value arrived, so handlers must call it
    // before they push a frame.
    bool wrong_type(Expect expect, const std::string& found) {
        return fail_with("invalid type: " + found + ", expected " +
                         std::string(expected_text(expect)) + " at " + location());
    }

    // Returning false makes the parser stop at once, so the first error is the one reported.
    bool fail_with(std::string message) {
        error = std::move(message);
        return false;
    }

    // The open containers, outermost first. It is empty before the document opens and again after
    // it closes.
    std::vector<Frame> stack_;
    int skip_depth_ = 0;
    // One node and one edge under construction are enough, since neither can contain another.
    GraphifyNode current_node_;
    GraphifyEdge current_edge_;
};

// Keeps an absent string apart from an empty one: the first becomes null, the second "".
json text_or_null(const std::optional<std::string>& value) {
    return value ? json(*value) : json(nullptr);
}

}  // namespace

// The reader is fresh for each call, so nothing carries over between documents. On failure the
// part of the graph read so far is dropped along with it.
Result<GraphifyGraph> decode_graph(std::string_view text) {
    GraphReader reader;
    // Strict: anything but white space after the document is an error.
    const bool ok = json::sax_parse(text.data(), text.data() + text.size(), &reader,
                                    json::input_format_t::json, true);
    // The fallback text is for a parse that stopped without leaving a message.
    if (!ok) return fail(reader.error.empty() ? "invalid JSON document" : reader.error);
    return std::move(reader.graph);
}

// Writes absent optional fields as null and does not leave them out. decode_graph() reads those
// nulls back as absent, so the output can be decoded again.
json graph_to_json(const GraphifyGraph& graph) {
    json nodes = json::array();
    for (const GraphifyNode& node : graph.nodes) {
        nodes.push_back({
            {"id", node.id},
            {"label", node.label},
            {"file_type", text_or_null(node.file_type)},
            {"source_file", text_or_null(node.source_file)},
            {"source_location", text_or_null(node.source_location)},
            {"community", node.community ? json(*node.community) : json(nullptr)},
            {"community_name", text_or_null(node.community_name)},
        });
    }
    json edges = json::array();
    for (const GraphifyEdge& edge : graph.edges) {
        edges.push_back({
            {"source", edge.source},
            {"target", edge.target},
            {"relation", text_or_null(edge.relation)},
            {"confidence", text_or_null(edge.confidence)},
            {"weight", edge.weight ? json(*edge.weight) : json(nullptr)},
        });
    }
    // Edges are written under "edges" even when they were read from "links".
    return {{"nodes", std::move(nodes)}, {"edges", std::move(edges)}};
}

}  // namespace tavrino::graph
