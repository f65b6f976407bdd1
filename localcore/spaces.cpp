// "/v1/space/create", "/v1/space/invite", "/v1/space/accept", "/v1/space/decline" and
// "/v1/space/list": Co-Op spaces, their members and open invitations, kept through the store.
// Accounts are the addresses of the devices table, told apart without regard to ASCII letter case.
// Sections: the table · accounts · endpoints · the /test/ surface
#include "localcore/core.h"
#include "localcore/endpoints.h"

#include "runtime/hash.h"
#include "runtime/json.h"
#include "runtime/numbers.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace localcore {
namespace {

// ---- the table ----
// Table "spaces": space id -> name, owner, the number of members, the members, then one pair of
// fields per open invitation: the invited address and who invited it.

struct Invitation {
    // Spelled as the devices table has it when it comes through create or invite, and as sent when
    // it comes from the test endpoint, so it is compared with same_account and not with ==.
    std::string email;
    std::string invited_by;
};

// A decoded copy of one record. Changing it leaves the store as it was until record_of turns it
// back into a record and put saves that.
struct Space {
    std::string name;
    // Grants nothing by itself: is_member looks only at the members, so the owner has to be listed
    // there as well, which create sees to.
    std::string owner;
    std::vector<std::string> members;
    std::vector<Invitation> invitations;
};

// Reads the flat record by position. For example {name, owner, "2", a, b, c, a} has two members, a
// and b, in fields 3 and 4, and the pair left over says that c was invited by a. A record that
// doesn't fit this layout gives nothing.
std::optional<Space> space_from(const Record& record) {
    if (record.size() < 3)
        return std::nullopt;
    // The fallback of -1 lets a count that can't be read fail the same check as a negative one.
    const std::int64_t count = tarq::text_to_int_or(record[2], -1);
    // The sign is tested first, because a negative count cast to std::size_t would turn into a
    // huge number. Once this holds, the member loop can't run past the end of the record.
    if (count < 0 || record.size() < 3 + std::size_t(count))
        return std::nullopt;
    Space space{record[0], record[1], {}, {}};
    std::size_t at = 3;
    for (std::int64_t i = 0; i < count; ++i)
        space.members.push_back(record[at++]);
    // Takes whole pairs only; a single field left at the end is ignored.
    for (; at + 1 < record.size(); at += 2)
        space.invitations.push_back({record[at], record[at + 1]});
    return space;
}

// The inverse of space_from, so both must change together. The size is 3 + members + 2 ×
// invitations fields, and the stored count is the only thing that marks where members end and
// invitations begin.
Record record_of(const Space& space) {
    Record record{space.name, space.owner, std::to_string(space.members.size())};
    record.insert(record.end(), space.members.begin(), space.members.end());
    for (const auto& invitation : space.invitations) {
        record.push_back(invitation.email);
        record.push_back(invitation.invited_by);
    }
    return record;
}

// An id without a record and a record that can't be decoded both come back as nothing, so callers
// answer them alike.
std::optional<Space> find_space(Core& core, const std::string& id) {
    const Record* record = core.store().find("spaces", id);
    return record ? space_from(*record) : std::nullopt;
}

// For a put that failed. The store assigns its table in memory only after the write succeeded, so
// later requests still see the space as it was before.
Reply keep_failure(const std::string& why) {
    return error_reply(500, "the local Core could not keep the space: " + why);
}

std::string quoted_list(const std::vector<std::string>& items) {
    std::string out = "[";
    for (std::size_t i = 0; i < items.size(); ++i)
        out += (i ? "," : "") + tarq::json_quote(items[i]);
    return out + "]";
}

// ---- accounts ----

std::string folded(std::string email) {
    // Takes its own copy of the text and changes only A to Z, independent of the locale; bytes
    // outside ASCII stay as they are and must match exactly.
    for (char& c : email)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return email;
}

bool same_account(const std::string& a, const std::string& b) {
    return folded(a) == folded(b);
}

// The address as the devices table keeps it, or nothing when no device signed in with it.
std::optional<std::string> account_named(Core& core, const std::string& email) {
    // A scan of the whole table, since the address is field 1 of a record and not its key. If
    // several devices hold the address in different spellings, the one with the lowest key decides
    // which spelling is returned.
    for (const auto& [id, record] : core.store().table("devices"))
        if (record.size() >= 2 && same_account(record[1], email))
            return record[1];
    return std::nullopt;
}

bool is_member(const Space& space, const std::string& email) {
    return std::any_of(space.members.begin(), space.members.end(),
                       [&](const std::string& member) { return same_account(member, email); });
}

// The account's open invitation, or end().
std::vector<Invitation>::iterator invitation_of(Space& space, const std::string& email) {
    // The space is not const because answer_invitation erases through this iterator. It is valid
    // only until the invitations change.
    return std::find_if(space.invitations.begin(), space.invitations.end(),
                        [&](const Invitation& invitation) { return same_account(invitation.email, email); });
}

// Invites the account unless it is in the space already or invited; true when it is invited now.
bool invite(Space& space, const std::string& account, const std::string& invited_by) {
    if (is_member(space, account) || invitation_of(space, account) != space.invitations.end())
        return false;
    // Changes only the caller's copy of the space; the caller still has to put it into the store.
    space.invitations.push_back({account, invited_by});
    return true;
}

// The empty path stands for the whole body, which must be an object. An empty string passes as a
// string, so a caller that needs text has to test for it, as create does with the name.
bool string_members(const std::string& body, std::initializer_list<const char*> names) {
    if (!tarq::json_valid(body) || tarq::json_kind(body, "") != "object")
        return false;
    return std::all_of(names.begin(), names.end(),
                       [&](const char* name) { return tarq::json_kind(body, name) == "string"; });
}

// The caller's open invitation to the space is taken: accepted makes it a member.
Reply answer_invitation(Core& core, const Request& request, bool accept) {
    if (!string_members(request.body, {"space"}))
        return error_reply(400, "an answer to an invitation needs a space");
    const std::string id = tarq::json_text(request.body, "space");
    auto space = find_space(core, id);
    // The default iterator only fills the case without a space. The next test checks the space
    // first, so that iterator is never compared.
    auto invitation = space ? invitation_of(*space, request.email) : std::vector<Invitation>::iterator{};
    // An unknown space and a missing invitation get the same answer, so the caller can't learn
    // from it whether the space exists.
    if (!space || invitation == space->invitations.end())
        return error_reply(404, "There is no open invitation to that space.");
    space->invitations.erase(invitation);
    // The member is added under the caller's own spelling of the address, which may differ in
    // letter case from the invitation's.
    if (accept)
        space->members.push_back(request.email);
    // Removing the invitation and adding the member go into one record and one put, so the store
    // never holds one without the other.
    if (std::string why = core.store().put("spaces", id, record_of(*space)); !why.empty())
        return keep_failure(why);
    return {};
}

} // namespace

void add_spaces_endpoints(Core& core) {
    // ---- endpoints ----
    // {"name","members":[addresses]}: a new space owned by the caller; each address with an account
    // is invited.
    core.add_signed("/v1/space/create", [](Core& core, const Request& request) -> Reply {
        const std::string& body = request.body;
        if (!string_members(body, {"name"}) || tarq::json_kind(body, "members") != "array")
            return error_reply(400, "a new space needs a name and a list of members");
        std::vector<std::string> addresses;
        // Every item is checked before anything is created, so one item that is not a string
        // rejects the whole request and leaves no space behind.
        for (std::int64_t i = 0, n = tarq::json_len(body, "members"); i < n; ++i) {
            const std::string path = "members[" + std::to_string(i) + "]";
            if (tarq::json_kind(body, path) != "string")
                return error_reply(400, "the members of a new space are addresses");
            addresses.push_back(tarq::json_text(body, path));
        }
        if (tarq::json_text(body, "name").empty())
            return error_reply(400, "a new space needs a name");
        // The caller is both owner and first member. Being a member already, it is passed over by
        // invite if its own address is in the list.
        Space space{tarq::json_text(body, "name"), request.email, {request.email}, {}};
        std::vector<std::string> pending;
        // Addresses without an account are dropped without an error. One listed twice, even in
        // different letter case, is invited once, so pending holds exactly the accounts that got
        // an invitation.
        for (const std::string& address : addresses)
            if (auto account = account_named(core, address); account && invite(space, *account, request.email))
                pending.push_back(*account);
        // Eight random bytes give 16 hex digits, so an id has 19 characters. Nothing looks for an
        // existing record with that id; put would replace it.
        const std::string id = "sp-" + tarq::hex_lower(tarq::random_bytes(8));
        if (std::string why = core.store().put("spaces", id, record_of(space)); !why.empty())
            return keep_failure(why);
        return {200, "{" + tarq::json_pair("space", id) + ",\"members\":" + quoted_list(space.members)
                         + ",\"pending\":" + quoted_list(pending) + "}"};
    });
    // {"space","email"}: a member invites an account.
    core.add_signed("/v1/space/invite", [](Core& core, const Request& request) -> Reply {
        if (!string_members(request.body, {"space", "email"}))
            return error_reply(400, "an invitation needs a space and an email");
        const std::string id = tarq::json_text(request.body, "space");
        auto space = find_space(core, id);
        // Checked before the address is looked up, so that only members get to the answer that
        // tells whether an address has an account.
        if (!space || !is_member(*space, request.email))
            return error_reply(403, "Only members of a space can invite to it.");
        auto account = account_named(core, tarq::json_text(request.body, "email"));
        if (!account)
            return error_reply(404, "No Tarq account uses that address.");
        // An account that is already a member or invited counts as success, and nothing is
        // written.
        if (!invite(*space, *account, request.email))
            return {};
        if (std::string why = core.store().put("spaces", id, record_of(*space)); !why.empty())
            return keep_failure(why);
        return {};
    });
    core.add_signed("/v1/space/accept",
                    [](Core& core, const Request& request) -> Reply { return answer_invitation(core, request, true); });
    core.add_signed("/v1/space/decline", [](Core& core, const Request& request) -> Reply {
        return answer_invitation(core, request, false);
    });
    // The caller's open invitations and the spaces it is a member of, in the order of their ids.
    core.add_signed("/v1/space/list", [](Core& core, const Request& request) -> Reply {
        std::string invitations, spaces;
        for (const auto& [id, record] : core.store().table("spaces")) {
            auto space = space_from(record);
            // A record that can't be decoded is left out, so that it doesn't fail the list for the
            // other spaces.
            if (!space)
                continue;
            if (is_member(*space, request.email)) {
                spaces += std::string(spaces.empty() ? "" : ",") + "{" + tarq::json_pair("space", id) + ","
                          + tarq::json_pair("name", space->name) + "}";
            } else if (auto invitation = invitation_of(*space, request.email); invitation != space->invitations.end()) {
                invitations += std::string(invitations.empty() ? "" : ",") + "{" + tarq::json_pair("space", id) + ","
                               + tarq::json_pair("name", space->name) + "," + tarq::json_pair("owner", space->owner)
                               + "," + tarq::json_pair("invited_by", invitation->invited_by) + "}";
            }
        }
        return {200, "{\"invitations\":[" + invitations + "],\"spaces\":[" + spaces + "]}"};
    });

    // ---- the /test/ surface ----
    // {"spaces":[{"space","name","owner","members":[…],"invitations":[{"email","invited_by"}…]}…]}.
    core.add_test("/test/spaces", [](Core& core, const Request&) -> Reply {
        std::string out;
        for (const auto& [id, record] : core.store().table("spaces")) {
            auto space = space_from(record);
            if (!space)
                continue;
            std::string invitations;
            for (const auto& invitation : space->invitations)
                invitations += std::string(invitations.empty() ? "" : ",") + "{"
                               + tarq::json_pair("email", invitation.email) + ","
                               + tarq::json_pair("invited_by", invitation.invited_by) + "}";
            out += std::string(out.empty() ? "" : ",") + "{" + tarq::json_pair("space", id) + ","
                   + tarq::json_pair("name", space->name) + "," + tarq::json_pair("owner", space->owner)
                   + ",\"members\":" + quoted_list(space->members) + ",\"invitations\":[" + invitations + "]}";
        }
        return {200, "{\"spaces\":[" + out + "]}"};
    });
    // {"space","email","invited_by"}: an open invitation to a space that exists, for any address.
    core.add_test("/test/space_invite", [](Core& core, const Request& request) -> Reply {
        if (!string_members(request.body, {"space", "email", "invited_by"}))
            return error_reply(400, "space_invite needs a space, an email and invited_by");
        const std::string id = tarq::json_text(request.body, "space");
        auto space = find_space(core, id);
        if (!space)
            return error_reply(404, "no such space");
        // Neither the address nor invited_by is looked up among accounts or members, but invite
        // still refuses a member or a second invitation, and that too is answered as success.
        if (!invite(*space, tarq::json_text(request.body, "email"), tarq::json_text(request.body, "invited_by")))
            return {};
        if (std::string why = core.store().put("spaces", id, record_of(*space)); !why.empty())
            return keep_failure(why);
        return {};
    });
}

} // namespace localcore
