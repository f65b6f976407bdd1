// The Co-Op relay: "/v1/space/pull", "/v1/space/push" and "/v1/space/provide". Per space it keeps
// the ordered members, the head (the sequence number of the latest accepted change) and, per path,
// only the current version; per member what it was delivered and which versions it holds; and the
// versions it lacks the text of, which members that hold them are asked to provide. Records live
// in the store, so a data folder keeps them across a restart; who is online lives in memory only.
//
// Tables (keys joined with U+001F, which no space id, e-mail or path holds):
//   relay_spaces:  space -> {head, mode ("keep" or "forgetful"), members one per line}; the members
//                  of a space in the Co-Op spaces' own table ("spaces") are read from there
//   relay_paths:   space, path -> {rev, seq, by, deleted ("1" or ""), sha, content, has content ("1" or "")}
//   relay_holds:   space, email, path -> {rev}
//   relay_needs:   space, path -> {rev, sha}
#include "localcore/core.h"
#include "localcore/endpoints.h"

#include "studio/sync/path_filter.h"

#include "runtime/hash.h"
#include "runtime/json.h"
#include "runtime/numbers.h"

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace localcore {

namespace {

// Shares a space's files between its members by sequence number: push gives a change the next
// number, and pull hands out the current versions above the number a member last reached. The
// signed handlers pass member_space first and then work on the store; test_put uses the same
// accept as push. Holds are written before forget_if_all_hold counts them, since that count
// decides whether a text may go. When a dropped text is wanted again, pull or push records a need,
// a later pull shows it to members holding that revision, and provide puts the text back.
constexpr char kJoin = '\x1f';
// One pull carries up to 200 versions and reports the rest as waiting. With 250 due at seq 1 to
// 250 it sends 200 and answers seq 200 and waiting 50, so the next pull goes on at 201.
constexpr std::size_t kMaxChanges = 200;

// The space comes first, so a scan from "s1" plus the separator finds the paths of that space
// together and takes in none of "s10", whose key has a 0 where the separator would stand.
std::string key(const std::string& a, const std::string& b) { return a + kJoin + b; }
std::string key(const std::string& a, const std::string& b, const std::string& c) { return key(key(a, b), c); }

// Who pulled lately, memory only.
struct Presence {
    double last_pull = 0;
    std::string file;
    std::int64_t pulls = 0; // answered pulls, for tests to wait on
};

// The handlers of one add_relay_endpoints call share one instance. After a restart it is new, so
// members count as offline until they pull again and the window is back at 45 seconds.
struct Memory {
    std::map<std::string, std::map<std::string, Presence>> presence; // space -> email -> presence
    double window_s = 45;                                             // online while the last pull is this recent
    std::map<std::string, int> delays;                                // endpoint -> seconds the answer waits
};

struct Space {
    std::string id;
    std::int64_t head = 0;
    std::string mode = "keep";
    std::vector<std::string> members;
    bool has(const std::string& email) const { return std::find(members.begin(), members.end(), email) != members.end(); }
    tarq::Text members_json() const {
        tarq::Text out = "[";
        for (std::size_t i = 0; i < members.size(); ++i)
            out += (i ? "," : "") + tarq::json_quote(members[i]);
        return out + "]";
    }
};

// rev counts the changes of this one path, while seq is the space's head at the moment of the
// change. If a.tq changes, then b.tq, then a.tq again, a.tq stands at rev 2, seq 3 and b.tq at rev
// 1, seq 2.
struct Version {
    std::string path;
    std::int64_t rev = 0, seq = 0;
    std::string by;
    bool deleted = false;
    std::string sha, content;
    // Tells a dropped text from an empty one: an empty file has content "" with this true, while a
    // deletion and a forgotten text have it false.
    bool has_content = false;
};

// Reads back what joined_lines wrote. For "a\nb\n" the start after b is 4, the size of the text,
// so the last newline adds no empty item; an empty text gives an empty list.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

std::string joined_lines(const std::vector<std::string>& items) {
    std::string out;
    for (const auto& item : items)
        out += item + "\n";
    return out;
}

// The members of a space the Co-Op spaces keep ("spaces": name, owner, count, the members, ...).
std::optional<std::vector<std::string>> co_op_members(Core& core, const std::string& id) {
    const Record* record = core.store().find("spaces", id);
    if (!record || record->size() < 3)
        return std::nullopt;
    const std::int64_t count = tarq::text_to_int_or((*record)[2], -1);
    // The count must be a number and the record long enough for it, or the copy below would run
    // past the end: a count of 2 needs at least 5 fields. When a check fails, the space is treated
    // as absent from the Co-Op table.
    if (count < 0 || record->size() < 3 + std::size_t(count))
        return std::nullopt;
    return std::vector<std::string>(record->begin() + 3, record->begin() + 3 + count);
}

// A space of the Co-Op spaces takes its members from there, and starts at head 0; a space made
// through the test surface alone keeps its members here.
std::optional<Space> find_space(Core& core, const std::string& id) {
    const Record* record = core.store().find("relay_spaces", id);
    const bool ours = record && record->size() >= 3;
    auto members = co_op_members(core, id);
    if (!ours && !members)
        return std::nullopt;
    // Without a relay record the defaults stand in for it and nothing is written here; the record
    // comes with the first put_space, from accept or from a mode or member change.
    Space space{id, ours ? tarq::text_to_int_or((*record)[0], 0) : 0, ours ? (*record)[1] : "keep",
                ours ? lines_of((*record)[2]) : std::vector<std::string>{}};
    // The Co-Op list wins over the members in the relay record, so someone who joined or left
    // there counts as such from the next lookup, whatever copy put_space stored earlier.
    if (members)
        space.members = *members;
    return space;
}

// Like the other writers here, it returns an empty string on success and the reason on failure,
// which the handlers turn into a 500 through kept_or_failed.
std::string put_space(Core& core, const Space& space) {
    return core.store().put("relay_spaces", space.id,
                            {std::to_string(space.head), space.mode, joined_lines(space.members)});
}

// Fields are read by position and at() throws on a short record, so callers check for 7 fields
// first. The order has to match the one put_version writes.
Version version_of(const std::string& path, const Record& r) {
    Version v;
    v.path = path;
    v.rev = tarq::text_to_int_or(r.at(0), 0);
    v.seq = tarq::text_to_int_or(r.at(1), 0);
    v.by = r.at(2);
    v.deleted = r.at(3) == "1";
    v.sha = r.at(4);
    v.content = r.at(5);
    v.has_content = r.at(6) == "1";
    return v;
}

std::optional<Version> find_version(Core& core, const std::string& space, const std::string& path) {
    const Record* record = core.store().find("relay_paths", key(space, path));
    if (!record || record->size() < 7)
        return std::nullopt;
    return version_of(path, *record);
}

std::string put_version(Core& core, const std::string& space, const Version& v) {
    return core.store().put("relay_paths", key(space, v.path),
                            {std::to_string(v.rev), std::to_string(v.seq), v.by, v.deleted ? "1" : "", v.sha, v.content,
                             v.has_content ? "1" : ""});
}

// The space's current versions in ascending seq.
std::vector<Version> versions_of(Core& core, const std::string& space) {
    std::vector<Version> out;
    const std::string prefix = space + kJoin;
    const Table& table = core.store().table("relay_paths");
    for (auto it = table.lower_bound(prefix); it != table.end() && it->first.starts_with(prefix); ++it)
        if (it->second.size() >= 7)
            out.push_back(version_of(it->first.substr(prefix.size()), it->second));
    // The table runs in path order. Pull needs seq order because it may stop partway and then
    // names a single number up to which everything has been delivered.
    std::sort(out.begin(), out.end(), [](const Version& a, const Version& b) { return a.seq < b.seq; });
    return out;
}

// A holds record names one revision per member and path. When rev 3 gives way to rev 4, the old
// records stay but no longer match, so a member counts as a holder again once rev 4 is recorded
// for it.
bool holds(Core& core, const std::string& space, const std::string& email, const Version& v) {
    const Record* record = core.store().find("relay_holds", key(space, email, v.path));
    return record && !record->empty() && (*record)[0] == std::to_string(v.rev);
}

std::vector<std::string> holders(Core& core, const Space& space, const Version& v) {
    std::vector<std::string> out;
    for (const auto& member : space.members)
        if (holds(core, space.id, member, v))
            out.push_back(member);
    return out;
}

// A forgetful space drops a text once every current member holds it.
std::string forget_if_all_hold(Core& core, const Space& space, Version v) {
    // With three members, two holders keep the text in place (2 < 3) and the third lets it go. A
    // deletion has no text and returns here.
    if (space.mode != "forgetful" || !v.has_content || holders(core, space, v).size() < space.members.size())
        return "";
    // v is a copy, so the caller's version keeps its text. The sha is stored again unchanged, and
    // a need takes it from there so that provide can check a text that comes back.
    v.content.clear();
    v.has_content = false;
    return put_version(core, space.id, v);
}

std::string add_need(Core& core, const std::string& space, const Version& v) {
    const Record* need = core.store().find("relay_needs", key(space, v.path));
    if (need && need->size() >= 2 && (*need)[0] == std::to_string(v.rev))
        return "";
    return core.store().put("relay_needs", key(space, v.path), {std::to_string(v.rev), v.sha});
}

bool is_string(const std::string& body, const char* name) { return tarq::json_kind(body, name) == "string"; }
bool is_whole(const std::string& body, const char* name) { return tarq::json_kind(body, name) == "int"; }

Reply not_a_member() { return error_reply(403, "not a member"); }

// The space the caller may use, or the refusal.
std::optional<Space> member_space(Core& core, const Request& request, const std::string& id, Reply& refusal) {
    auto space = find_space(core, id);
    if (!space || !space->has(request.email)) {
        // An unknown space and one the caller isn't in get the same 403, so the answer doesn't
        // tell which of the two it was.
        refusal = not_a_member();
        return std::nullopt;
    }
    return space;
}

Reply kept_or_failed(const std::string& why) { return error_reply(500, "the relay could not keep its records: " + why); }

// Accepts a new version of the path from `by`: the head moves on first, so a seq is never reused.
std::string accept(Core& core, Space& space, const std::string& path, const std::string& by, bool deleted,
                   const std::string& content, Version& out) {
    auto current = find_version(core, space.id, path);
    ++space.head;
    // If a later write fails, the head has moved on without a change. Pull copes with such a gap,
    // as it looks for versions above since and doesn't expect unbroken numbers.
    if (std::string why = put_space(core, space); !why.empty())
        return why;
    // For a path at rev 2 in a space whose head was 7 this gives rev 3, seq 8. A deletion is a
    // version too, with empty sha and content, so rev goes on counting when the file is made
    // again.
    out = Version{path, current ? current->rev + 1 : 1, space.head, by, deleted,
                  deleted ? "" : tarq::sha256_hex(content), deleted ? "" : content, !deleted};
    if (std::string why = put_version(core, space.id, out); !why.empty())
        return why;
    if (core.store().find("relay_needs", key(space.id, path)))
        if (std::string why = core.store().erase("relay_needs", key(space.id, path)); !why.empty())
            return why;
    // The author has the text already. That must be on record before the count in the next step,
    // or a forgetful space would miss a holder and keep the text longer.
    if (std::string why = core.store().put("relay_holds", key(space.id, by, path), {std::to_string(out.rev)}); !why.empty())
        return why;
    return forget_if_all_hold(core, space, out);
}

// The order matters: mark presence, build the changes, write the holds, record a need, forget
// texts, and then read needs and presence for the rest of the answer. A failed write ends it with
// a 500, and the changes collected so far are not handed over.
Reply pull(Core& core, const Request& request, Memory& memory) {
    const std::string& body = request.body;
    if (!tarq::json_valid(body) || !is_string(body, "space") || !is_whole(body, "since") || !is_string(body, "file"))
        return error_reply(400, "a pull needs a space, since and file");
    Reply refusal;
    auto space = member_space(core, request, tarq::json_text(body, "space"), refusal);
    if (!space)
        return refusal;
    const double at = now();
    // Reached after the membership check, so outsiders leave no presence. The reference stays
    // valid while the code below looks up other members, as std::map doesn't move its entries on
    // insertion.
    Presence& me = memory.presence[space->id][request.email];
    me.last_pull = at;
    me.file = tarq::json_text(body, "file");
    auto online = [&](const std::string& email) {
        auto& members = memory.presence[space->id];
        auto it = members.find(email);
        return it != members.end() && at - it->second.last_pull <= memory.window_s;
    };

    std::int64_t since = tarq::json_int(body, "since");
    // A since beyond the head, say 12 at head 5, doesn't fit these records, so the member starts
    // over and is due the current version of each path. Left as it is, nothing would be due until
    // the head passed 12.
    if (since > space->head)
        since = 0;
    std::vector<Version> due;
    // A path changed at seq 3 and again at 8 appears once, at 8. Versions the caller pushed itself
    // are due as well.
    for (Version& v : versions_of(core, space->id))
        if (v.seq > since)
            due.push_back(std::move(v));

    tarq::Text changed = "[";
    std::size_t sent = 0;
    std::optional<std::size_t> blocked; // the first version without its text
    Table holds_table = core.store().table("relay_holds");
    for (; sent < due.size() && sent < kMaxChanges; ++sent) {
        const Version& v = due[sent];
        // Going on past a version without its text would move seq beyond it, and later pulls would
        // leave it out. A deletion needs no text and passes.
        if (!v.deleted && !v.has_content) {
            blocked = sent;
            break;
        }
        changed += (sent ? "," : "") + std::string("{") + tarq::json_pair("path", v.path) + ",\"rev\":" +
                   std::to_string(v.rev) + "," + tarq::json_pair("by", v.by) + ",\"deleted\":" +
                   (v.deleted ? "true" : "false") + "," + tarq::json_pair("content", v.content) + "}";
        holds_table[key(space->id, request.email, v.path)] = {std::to_string(v.rev)};
    }
    changed += "]";
    // One below the first version not sent, so the next pull starts with that one. With 4, 7 and 9
    // due and 7 lacking its text, 4 is sent, seq is 6 and waiting is 2. When everything went out,
    // the head is the answer.
    const std::int64_t seq = sent < due.size() ? due[sent].seq - 1 : space->head;
    const std::size_t waiting = due.size() - sent;

    // Written before the answer goes: what this member now holds, the need, the texts all hold.
    if (holds_table != core.store().table("relay_holds"))
        if (std::string why = core.store().replace("relay_holds", std::move(holds_table)); !why.empty())
            return kept_or_failed(why);
    // True in the answer means that the missing text has to wait for a holder to come online: it
    // is set when a version is blocked and cleared when another member who holds that version is
    // online.
    bool waiting_online = false;
    if (blocked) {
        const Version& v = due[*blocked];
        if (std::string why = add_need(core, space->id, v); !why.empty())
            return kept_or_failed(why);
        waiting_online = true;
        for (const auto& holder : holders(core, *space, v))
            if (holder != request.email && online(holder))
                waiting_online = false;
    }
    // Runs after the holds were stored, because this delivery may have been the last one a text
    // was waiting for. Versions that were not sent are left alone.
    for (std::size_t i = 0; i < sent; ++i)
        if (std::string why = forget_if_all_hold(core, *space, due[i]); !why.empty())
            return kept_or_failed(why);

    tarq::Text provide = "[";
    const std::string prefix = space->id + kJoin;
    const Table& needs = core.store().table("relay_needs");
    bool first = true;
    for (auto it = needs.lower_bound(prefix); it != needs.end() && it->first.starts_with(prefix); ++it) {
        if (it->second.size() < 2)
            continue;
        const std::string path = it->first.substr(prefix.size());
        const Record* held = core.store().find("relay_holds", key(space->id, request.email, path));
        // A member is asked for a text when it holds the very revision that is needed. That can
        // include the need this same pull has just added, if the caller holds that version.
        if (!held || held->empty() || (*held)[0] != it->second[0])
            continue;
        provide += (first ? "" : ",") + std::string("{") + tarq::json_pair("path", path) + ",\"rev\":" + it->second[0] +
                   "," + tarq::json_pair("sha", it->second[1]) + "}";
        first = false;
    }
    provide += "]";

    tarq::Text here = "[";
    for (std::size_t i = 0; i < space->members.size(); ++i) {
        const std::string& email = space->members[i];
        auto& members = memory.presence[space->id];
        auto it = members.find(email);
        here += (i ? "," : "") + std::string("{") + tarq::json_pair("email", email) + ",\"online\":" +
                (online(email) ? "true" : "false") + "," + tarq::json_pair("file", it == members.end() ? "" : it->second.file) +
                "}";
    }
    here += "]";
    // Counted at the end, so refused and failed pulls don't add to the number a test waits on.
    ++me.pulls;
    return {200, "{\"changed\":" + changed + ",\"seq\":" + std::to_string(seq) + ",\"waiting\":" +
                     std::to_string(waiting) + ",\"waiting_online\":" + (waiting_online ? "true" : "false") +
                     ",\"provide\":" + provide + ",\"here\":" + here + ",\"members\":" + space->members_json() + "}"};
}

Reply push(Core& core, const Request& request) {
    const std::string& body = request.body;
    const bool deleted = tarq::json_valid(body) && tarq::json_kind(body, "deleted") == "bool" && tarq::json_bool(body, "deleted");
    if (!tarq::json_valid(body) || !is_string(body, "space") || !is_string(body, "path") || !is_whole(body, "base_rev") ||
        (!deleted && !is_string(body, "content")))
        return error_reply(400, "a push needs a space, path, base_rev and content or \"deleted\":true");
    Reply refusal;
    auto space = member_space(core, request, tarq::json_text(body, "space"), refusal);
    if (!space)
        return refusal;
    const std::string path = tarq::json_text(body, "path");
    if (!studio::sync_path_allowed(path))
        return error_reply(400, "Co-Op doesn't share a file of that name");
    auto current = find_version(core, space->id, path);
    // 0 stands for a path without a version, so a new file is pushed with base_rev 0. With the
    // path at rev 3, base 3 is accepted as rev 4 and base 2 is a conflict. A deleted path keeps
    // its rev, so making the file again has to name that number.
    const std::int64_t rev = current ? current->rev : 0;
    if (tarq::json_int(body, "base_rev") == rev) {
        Version accepted;
        if (std::string why = accept(core, *space, path, request.email, deleted, deleted ? "" : tarq::json_text(body, "content"),
                                     accepted);
            !why.empty())
            return kept_or_failed(why);
        return {200, "{\"ok\":true,\"rev\":" + std::to_string(accepted.rev) + "}"};
    }
    const std::string head = "{\"ok\":false,\"conflict\":true,\"rev\":" + std::to_string(rev) + "," +
                             tarq::json_pair("by", current ? current->by : "") + ",";
    if (!current || current->deleted)
        return {200, head + "\"deleted\":true,\"content\":null}"};
    // A conflict answer must include the current text, which has been dropped here. The need goes
    // to its holders with their next pull, and the caller has to push again later.
    if (!current->has_content) {
        if (std::string why = add_need(core, space->id, *current); !why.empty())
            return kept_or_failed(why);
        return {503, "{\"waiting\":true," +
                         tarq::json_pair("error", "The newest version of this file is on a teammate's computer; it "
                                                  "comes when they're online.") + "}"};
    }
    // The conflict hands this member the current version: it holds it now.
    if (std::string why = core.store().put("relay_holds", key(space->id, request.email, path), {std::to_string(rev)});
        !why.empty())
        return kept_or_failed(why);
    if (std::string why = forget_if_all_hold(core, *space, *current); !why.empty())
        return kept_or_failed(why);
    // The text is still at hand even if the step above dropped it from the store, because
    // forget_if_all_hold works on its own copy.
    return {200, head + "\"deleted\":false," + tarq::json_pair("content", current->content) + "}"};
}

Reply provide(Core& core, const Request& request) {
    const std::string& body = request.body;
    if (!tarq::json_valid(body) || !is_string(body, "space") || !is_string(body, "path") || !is_whole(body, "rev") ||
        !is_string(body, "content"))
        return error_reply(400, "a provide needs a space, path, rev and content");
    Reply refusal;
    auto space = member_space(core, request, tarq::json_text(body, "space"), refusal);
    if (!space)
        return refusal;
    const std::string path = tarq::json_text(body, "path"), content = tarq::json_text(body, "content");
    const std::string rev = std::to_string(tarq::json_int(body, "rev"));
    const Record* need = core.store().find("relay_needs", key(space->id, path));
    auto current = find_version(core, space->id, path);
    // The need fixes both revision and hash, so any other text is turned away. The current rev is
    // compared as well because accept stores a new version before it erases the need, and a failed
    // erase would leave a need for the older one.
    if (!need || need->size() < 2 || (*need)[0] != rev || (*need)[1] != tarq::sha256_hex(content) || !current ||
        std::to_string(current->rev) != rev)
        return error_reply(409, "nothing is waiting for that version");
    // Nothing is forgotten in this handler: the member who waits has yet to pull the text, and
    // that pull does the counting.
    current->content = content;
    current->has_content = true;
    if (std::string why = put_version(core, space->id, *current); !why.empty())
        return kept_or_failed(why);
    // Erased last, so if this fails the text is kept, the need remains and the same provide can be
    // sent again.
    if (std::string why = core.store().erase("relay_needs", key(space->id, path)); !why.empty())
        return kept_or_failed(why);
    return {200, "{\"ok\":true}"};
}

// ---- the test surface ----

std::vector<std::string> strings_of(const std::string& body, const char* path) {
    std::vector<std::string> out;
    for (const auto& item : tarq::json_texts(body, path))
        if (tarq::json_kind(item, "") == "string")
            out.push_back(tarq::json_text(item, ""));
    return out;
}

Reply test_make(Core& core, const Request& request) {
    const std::string& body = request.body;
    if (!tarq::json_valid(body) || !is_string(body, "space") || tarq::json_kind(body, "members") != "array")
        return error_reply(400, "a space needs an id and members");
    Space space{tarq::json_text(body, "space"), 0, tarq::json_string_or(body, "mode", "keep"), strings_of(body, "members")};
    if (space.mode != "keep" && space.mode != "forgetful")
        return error_reply(400, "the mode is keep or forgetful");
    // find_space looks in the Co-Op table too, so an id taken there is refused as well.
    if (find_space(core, space.id))
        return error_reply(409, "that space exists");
    if (std::string why = put_space(core, space); !why.empty())
        return kept_or_failed(why);
    return {};
}

Reply test_member(Core& core, const Request& request) {
    const std::string& body = request.body;
    auto space = tarq::json_valid(body) ? find_space(core, tarq::json_string_or(body, "space", "")) : std::nullopt;
    if (!space || !is_string(body, "email"))
        return error_reply(400, "a member change needs a known space and an email");
    const std::string email = tarq::json_text(body, "email");
    auto& members = space->members;
    // Removing first keeps an address from appearing twice: adding b to a, b, c gives a, c, b. A
    // body without "remove", or with it false, adds the address.
    members.erase(std::remove(members.begin(), members.end(), email), members.end());
    if (tarq::json_kind(body, "remove") != "bool" || !tarq::json_bool(body, "remove"))
        members.push_back(email);
    if (std::string why = put_space(core, *space); !why.empty())
        return kept_or_failed(why);
    return {};
}

// The relay's mode of a known space, a Co-Op space included; its head and versions stay.
Reply test_mode(Core& core, const Request& request) {
    const std::string& body = request.body;
    auto space = tarq::json_valid(body) ? find_space(core, tarq::json_string_or(body, "space", "")) : std::nullopt;
    const std::string mode = tarq::json_valid(body) ? tarq::json_string_or(body, "mode", "") : "";
    if (!space || (mode != "keep" && mode != "forgetful"))
        return error_reply(400, "a mode change needs a known space and the mode keep or forgetful");
    // No text is dropped at the moment of the switch. A space turned forgetful lets one go when a
    // new version, a delivery or a conflict next runs forget_if_all_hold for that path.
    space->mode = mode;
    if (std::string why = put_space(core, *space); !why.empty())
        return kept_or_failed(why);
    return {};
}

// A version put in as the member would push it, on any base and any path.
Reply test_put(Core& core, const Request& request) {
    const std::string& body = request.body;
    auto space = tarq::json_valid(body) ? find_space(core, tarq::json_string_or(body, "space", "")) : std::nullopt;
    const bool deleted = space && tarq::json_kind(body, "deleted") == "bool" && tarq::json_bool(body, "deleted");
    if (!space || !is_string(body, "email") || !is_string(body, "path") || (!deleted && !is_string(body, "content")))
        return error_reply(400, "a version needs a known space, an email, a path and content or \"deleted\":true");
    Version v;
    // The email isn't compared with the members. An outsider's holds record is written too, but
    // holders goes through the members and doesn't count it.
    if (std::string why = accept(core, *space, tarq::json_text(body, "path"), tarq::json_text(body, "email"), deleted,
                                 deleted ? "" : tarq::json_text(body, "content"), v);
        !why.empty())
        return kept_or_failed(why);
    return {200, "{\"rev\":" + std::to_string(v.rev) + ",\"seq\":" + std::to_string(v.seq) + "}"};
}

Reply test_read(Core& core, const Request& request, Memory& memory) {
    auto space = tarq::json_valid(request.body) ? find_space(core, tarq::json_string_or(request.body, "space", ""))
                                                : std::nullopt;
    if (!space)
        return error_reply(404, "no such space");
    tarq::Text versions = "[";
    bool first = true;
    for (const Version& v : versions_of(core, space->id)) {
        versions += (first ? "" : ",") + std::string("{") + tarq::json_pair("path", v.path) + ",\"rev\":" +
                    std::to_string(v.rev) + ",\"seq\":" + std::to_string(v.seq) + "," + tarq::json_pair("by", v.by) +
                    ",\"deleted\":" + (v.deleted ? "true" : "false") + "," + tarq::json_pair("sha", v.sha) +
                    ",\"has_content\":" + (v.has_content ? "true" : "false") + "}";
        first = false;
    }
    versions += "]";
    tarq::Text pulls = "[";
    first = true;
    // Comes from memory and not from the member list, so it can name someone who has since left;
    // the list is empty when nobody has pulled.
    for (const auto& [email, presence] : memory.presence[space->id]) {
        pulls += (first ? "" : ",") + std::string("{") + tarq::json_pair("email", email) + ",\"count\":" +
                 std::to_string(presence.pulls) + "," + tarq::json_pair("file", presence.file) + "}";
        first = false;
    }
    pulls += "]";
    tarq::Text needs = "[";
    first = true;
    const std::string prefix = space->id + kJoin;
    const Table& table = core.store().table("relay_needs");
    for (auto it = table.lower_bound(prefix); it != table.end() && it->first.starts_with(prefix); ++it) {
        if (it->second.size() < 2)
            continue;
        needs += (first ? "" : ",") + std::string("{") + tarq::json_pair("path", it->first.substr(prefix.size())) +
                 ",\"rev\":" + it->second[0] + "," + tarq::json_pair("sha", it->second[1]) + "}";
        first = false;
    }
    needs += "]";
    return {200, "{\"head\":" + std::to_string(space->head) + "," + tarq::json_pair("mode", space->mode) +
                     ",\"members\":" + space->members_json() + ",\"versions\":" + versions + ",\"pulls\":" + pulls +
                     ",\"needs\":" + needs + "}"};
}

} // namespace

void add_relay_endpoints(Core& core) {
    auto memory = std::make_shared<Memory>();
    // The handler has already run when its reply gets here, so the records change at once and the
    // delay touches the answer alone. The path must be spelled exactly as it was set in delays.
    auto delayed = [memory](const char* path, Reply reply) {
        auto it = memory->delays.find(path);
        if (it != memory->delays.end())
            reply.silent_s = it->second;
        return reply;
    };
    core.add_signed("/v1/space/pull", [memory, delayed](Core& core, const Request& request) {
        return delayed("/v1/space/pull", pull(core, request, *memory));
    });
    core.add_signed("/v1/space/push", [delayed](Core& core, const Request& request) {
        return delayed("/v1/space/push", push(core, request));
    });
    core.add_signed("/v1/space/provide", [delayed](Core& core, const Request& request) {
        return delayed("/v1/space/provide", provide(core, request));
    });
    // {"space","members":[emails],"mode":"keep"|"forgetful"}: a new space, head 0.
    core.add_test("/test/relay/make", test_make);
    // {"space","email","remove":bool}: adds the member at the end, or removes it.
    core.add_test("/test/relay/member", test_member);
    // {"space","mode":"keep"|"forgetful"}: the mode of a known space from now on.
    core.add_test("/test/relay/mode", test_mode);
    // {"space","email","path","content"|"deleted":true}: a version accepted from that member.
    core.add_test("/test/relay/put", test_put);
    // {"space"}: head, mode, members, current versions, answered pulls per member, pending needs.
    core.add_test("/test/relay/read", [memory](Core& core, const Request& request) { return test_read(core, request, *memory); });
    // {"seconds"}: how recent a pull keeps a member online (45 s at first).
    core.add_test("/test/relay/window", [memory](Core&, const Request& request) -> Reply {
        if (!tarq::json_valid(request.body) || tarq::json_kind(request.body, "seconds") == "missing")
            return error_reply(400, "the window needs seconds");
        // Presence is judged at the time of each pull, so a new window can turn a member online or
        // offline without a pull of its own.
        memory->window_s = tarq::json_float_or(request.body, "seconds", 45);
        return {};
    });
    // {"path","seconds"}: the relay's answers on that path wait this long (0: none), outside the lock.
    core.add_test("/test/relay/delay", [memory](Core&, const Request& request) -> Reply {
        if (!tarq::json_valid(request.body) || !is_string(request.body, "path") || !is_whole(request.body, "seconds"))
            return error_reply(400, "a delay needs a path and whole seconds");
        // A path that none of the three signed handlers passes to delayed has no effect, and 0
        // stays in the map as a wait of 0 seconds.
        memory->delays[tarq::json_text(request.body, "path")] = static_cast<int>(tarq::json_int(request.body, "seconds"));
        return {};
    });
}

} // namespace localcore
