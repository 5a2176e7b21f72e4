/*
 * Feeds made-up input to the code that decides what the sound, USB and network monitors hand on,
 * and compares the results with what each case expects. Sound and USB notices go through fake
 * monitors or a tracker into a Recorder, whose list is compared in order. Route messages are built
 * as raw netlink bytes, parsed into a RouteBatch and checked there; the connectivity tests start
 * one step later, with batches written by hand for a DefaultRouteTracker. Most groups are tables:
 * a case struct, a PrintTo for failure messages, an empty fixture, one TEST_P and the list of
 * cases, so a new case is normally one more row.
 */
#include "audioendpointtracker.h"
#include "defaultroutetracker.h"
#include "fakeaudioendpointmonitor.h"
#include "fakeusbdevicemonitor.h"
#include "netlinkmessages.h"
#include "routemessages.h"
#include "windowsversion.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Found by argument lookup from the containers' comparisons, so not in the
// unnamed namespace.
bool operator==(const RouteChange &a, const RouteChange &b)
{
    return a.added == b.added && a.route == b.route;
}

// Failure messages show a change as sign, link, gateway and priority. The gateway is the raw
// number in decimal, so the usual test route, when added, reads +2/16885952/100.
std::ostream &operator<<(std::ostream &out, const RouteChange &change)
{
    return out << (change.added ? "+" : "-") << change.route.oif << "/" << change.route.gateway << "/"
               << change.route.priority;
}

// Needed beside the one above because one bounds test compares a bare DefaultRoute, which would
// otherwise be printed as bytes.
std::ostream &operator<<(std::ostream &out, const DefaultRoute &route)
{
    return out << route.oif << "/" << route.gateway << "/" << route.priority;
}

namespace {

struct Event
{
    int code;
    std::string id;
    // Both fields must match, and the vector comparison in the tests adds order and count, so a
    // repeated or swapped notice fails.
    bool operator==(const Event &other) const { return code == other.code && id == other.id; }
};

std::ostream &operator<<(std::ostream &out, const Event &event)
{
    return out << event.code << " " << event.id;
}

// What a monitor handed on, in order.
struct Recorder
{
    // The returned callback keeps a pointer to this Recorder, so the Recorder must stay where it
    // is for as long as a monitor or tracker may still call. Nothing is filtered or merged here:
    // two equal notices give two events.
    HotPlugCallback callback()
    {
        return [this](int code, const std::string &id) {
            events.push_back({code, id});
        };
    }
    std::vector<Event> events;
};

// ---- Windows version index

struct VersionCase
{
    const char *name;
    WindowsVersionRecord record;
    // The expected index, or kWindowsVersionUnknown for a pair of version numbers that has no
    // entry.
    int index;
};

// GoogleTest finds this by argument lookup when it prints a parameter; without it a failure would
// show the struct as raw bytes. The same holds for the other PrintTo functions below.
void PrintTo(const VersionCase &c, std::ostream *out)
{
    *out << c.name;
}

class WindowsVersion : public testing::TestWithParam<VersionCase>
{
};

TEST_P(WindowsVersion, IndexOfRecord)
{
    EXPECT_EQ(windowsVersionIndex(&GetParam().record), GetParam().index);
}

// The third number of a record splits desktop from server from 6.0 on: 1 gives the desktop index,
// while 2 and 3 both give the server's. For 5.1 it makes no difference. Indexes do not simply put
// the desktop first: Vista is 3 and Server 2008 is 4, yet Windows 7 is 6 and Server 2008 R2 is 5.
// The lambda at the end turns each name into part of the test's name, so names must be unique and
// hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Records, WindowsVersion,
    testing::Values(VersionCase {"xp", {5, 1, 1, false}, 0}, VersionCase {"xpServerTypeToo", {5, 1, 3, false}, 0},
                    VersionCase {"server2003", {5, 2, 3, false}, 1}, VersionCase {"server2003R2", {5, 2, 3, true}, 2},
                    VersionCase {"vista", {6, 0, 1, false}, 3}, VersionCase {"server2008", {6, 0, 3, false}, 4},
                    VersionCase {"seven", {6, 1, 1, false}, 6}, VersionCase {"server2008R2", {6, 1, 2, false}, 5},
                    VersionCase {"eight", {6, 2, 1, false}, 8}, VersionCase {"server2012", {6, 2, 3, false}, 7},
                    VersionCase {"eightOne", {6, 3, 1, false}, 10}, VersionCase {"server2012R2", {6, 3, 3, false}, 9},
                    VersionCase {"ten", {10, 0, 1, false}, 12}, VersionCase {"server2016", {10, 0, 3, false}, 11},
                    VersionCase {"unknownMinor", {6, 4, 1, false}, kWindowsVersionUnknown},
                    VersionCase {"unknownMajor", {11, 0, 1, false}, kWindowsVersionUnknown},
                    VersionCase {"twoThousand", {5, 0, 1, false}, kWindowsVersionUnknown}),
    [](const testing::TestParamInfo<VersionCase> &info) { return std::string(info.param.name); });

TEST(WindowsVersionGate, RefusesOnlyTheVersionsBeforeEndpointNotifications)
{
    // By the table above these are XP, Server 2003 and Server 2003 R2.
    for (int index : {0, 1, 2})
        EXPECT_FALSE(windowsVersionHasEndpointNotifications(index)) << index;
    // Index 3, Vista, is the first that passes. The two values for an unidentified system pass as
    // well, so a failed lookup never turns the notifications off.
    for (int index : {3, 12, kWindowsVersionUnknown, kWindowsVersionUnreadable})
        EXPECT_TRUE(windowsVersionHasEndpointNotifications(index)) << index;
    EXPECT_EQ(windowsVersionName(0), "Windows XP");
    EXPECT_EQ(windowsVersionName(2), "Windows Server 2003 R2");
    // Linux has no version record, and its index passes.
    EXPECT_EQ(windowsVersionIndex(nullptr), kWindowsVersionUnreadable);
    EXPECT_TRUE(windowsVersionHasEndpointNotifications(systemWindowsVersionIndex()));
}

// ---- audio endpoints

struct StateCase
{
    unsigned state;
    // What the listener must receive for that state; an empty list means that nothing is handed
    // on.
    std::vector<Event> events;
};

void PrintTo(const StateCase &c, std::ostream *out)
{
    *out << c.state;
}

class EndpointState : public testing::TestWithParam<StateCase>
{
};

// Each case gets a fresh monitor and a single notice, so the result depends on the state alone and
// not on what was reported before.
TEST_P(EndpointState, IsHandedOnAsUsableOrGone)
{
    FakeAudioEndpointMonitor monitor;
    Recorder recorder;
    ASSERT_EQ(monitor.start(recorder.callback()), HotPlugMonitor::Started);
    monitor.deviceStateChanged("mic-1", GetParam().state);
    EXPECT_EQ(recorder.events, GetParam().events);
}

// Three different states all become a removal, since the endpoint cannot be used in any of them.
// Numbers that are none of the four named states are dropped rather than read as gone, and 3 and
// all bits set show that the value is matched whole.
INSTANTIATE_TEST_SUITE_P(States, EndpointState,
                         testing::Values(StateCase {AudioEndpointActive, {{HotPlugAdded, "mic-1"}}},
                                         StateCase {AudioEndpointDisabled, {{HotPlugRemoved, "mic-1"}}},
                                         StateCase {AudioEndpointNotPresent, {{HotPlugRemoved, "mic-1"}}},
                                         StateCase {AudioEndpointUnplugged, {{HotPlugRemoved, "mic-1"}}},
                                         StateCase {0, {}}, StateCase {3, {}}, StateCase {16, {}},
                                         StateCase {0xFFFFFFFFu, {}}));

// The event carries no role, so a listener sees the same speaker-2 event twice when two roles move
// to it. It has to cope with such repeats itself; this monitor does not merge them, unlike the
// tracker tested further down.
TEST(AudioEndpointMonitor, EveryRoleNoticeOfADefaultChangeIsHandedOn)
{
    FakeAudioEndpointMonitor monitor;
    Recorder recorder;
    monitor.start(recorder.callback());
    monitor.defaultDeviceChanged(AudioFlow::Render, AudioRole::Console, "speaker-2");
    monitor.defaultDeviceChanged(AudioFlow::Render, AudioRole::Communications, "speaker-2");
    monitor.defaultDeviceChanged(AudioFlow::Capture, AudioRole::Console, "mic-2");
    monitor.deviceAdded("mic-3");
    monitor.deviceRemoved("mic-3");
    EXPECT_EQ(recorder.events,
              (std::vector<Event> {{HotPlugDefaultRenderChanged, "speaker-2"},
                                   {HotPlugDefaultRenderChanged, "speaker-2"},
                                   {HotPlugDefaultCaptureChanged, "mic-2"},
                                   {HotPlugAdded, "mic-3"},
                                   {HotPlugRemoved, "mic-3"}}));
}

TEST(AudioEndpointMonitor, ASecondStartKeepsTheFirstListener)
{
    FakeAudioEndpointMonitor monitor;
    Recorder first;
    Recorder second;
    EXPECT_EQ(monitor.start(first.callback()), HotPlugMonitor::Started);
    // Started here means only that the monitor is running: the second callback is dropped, and its
    // Recorder stays empty below.
    EXPECT_EQ(monitor.start(second.callback()), HotPlugMonitor::Started);
    monitor.deviceAdded("mic-1");
    EXPECT_EQ(first.events.size(), 1u);
    EXPECT_TRUE(second.events.empty());
    monitor.stop();
    // A notice that arrives after stop must reach nobody, so the count stays at the one event from
    // before.
    monitor.deviceAdded("mic-2");
    EXPECT_EQ(first.events.size(), 1u);
}

// A sound server re-reports an endpoint after any change of any detail; only
// its coming, going, state and the defaults are worth handing on.
TEST(AudioEndpointTracker, HandsOnChangesNotReReports)
{
    Recorder recorder;
    AudioEndpointTracker tracker(recorder.callback());
    // Seeding tells the tracker what already exists when watching begins. It must come before the
    // first seen or defaults call, or the endpoints already there would be announced as new.
    tracker.seed(AudioFlow::Render, 1, "speakers", AudioEndpointActive);
    tracker.seed(AudioFlow::Capture, 1, "headset-mic", AudioEndpointActive);
    tracker.seedDefaults("speakers", "headset-mic");
    EXPECT_TRUE(recorder.events.empty());

    tracker.seen(AudioFlow::Render, 1, "speakers", AudioEndpointActive); // a volume change
    tracker.defaults("speakers", "headset-mic");
    EXPECT_TRUE(recorder.events.empty());

    // A change is judged against the last known state: going from active to unplugged gives a
    // removal, the repeat gives nothing, and becoming active again gives an addition under the
    // same index.
    tracker.seen(AudioFlow::Capture, 1, "headset-mic", AudioEndpointUnplugged);
    tracker.seen(AudioFlow::Capture, 1, "headset-mic", AudioEndpointUnplugged);
    tracker.seen(AudioFlow::Capture, 1, "headset-mic", AudioEndpointActive);
    tracker.seen(AudioFlow::Render, 7, "usb-speakers", AudioEndpointActive);
    // The two defaults arrive together but are compared one by one; only the render side differs
    // here, so one event follows.
    tracker.defaults("usb-speakers", "headset-mic");
    // A removal names just the flow and index, so the id in the event comes from what the tracker
    // remembered for index 7. Once it is forgotten, the second removal has nothing to report, and
    // neither has index 9, which was never seen.
    tracker.removed(AudioFlow::Render, 7);
    tracker.removed(AudioFlow::Render, 7);
    tracker.removed(AudioFlow::Capture, 9);
    // Both sides differ this time and give two events, render first. An empty id is a change like
    // any other and is handed on as it is.
    tracker.defaults("speakers", "");
    EXPECT_EQ(recorder.events,
              (std::vector<Event> {{HotPlugRemoved, "headset-mic"},
                                   {HotPlugAdded, "headset-mic"},
                                   {HotPlugAdded, "usb-speakers"},
                                   {HotPlugDefaultRenderChanged, "usb-speakers"},
                                   {HotPlugRemoved, "usb-speakers"},
                                   {HotPlugDefaultRenderChanged, "speakers"},
                                   {HotPlugDefaultCaptureChanged, ""}}));
}

// Sinks and sources are numbered apart: the same index is two endpoints.
TEST(AudioEndpointTracker, KeepsCaptureAndRenderApart)
{
    // Both endpoints have index 3. If the index alone were the key, the webcam would overwrite the
    // speakers, and the removal at the end would name the wrong id.
    Recorder recorder;
    AudioEndpointTracker tracker(recorder.callback());
    tracker.seed(AudioFlow::Render, 3, "speakers", AudioEndpointActive);
    tracker.seen(AudioFlow::Capture, 3, "webcam-mic", AudioEndpointActive);
    tracker.removed(AudioFlow::Render, 3);
    EXPECT_EQ(recorder.events, (std::vector<Event> {{HotPlugAdded, "webcam-mic"}, {HotPlugRemoved, "speakers"}}));
}

// ---- USB devices

TEST(UsbDeviceMonitor, OnlyAddAndRemoveAreHandedOnWithThePathAsGiven)
{
    FakeUsbDeviceMonitor monitor;
    Recorder recorder;
    monitor.start(recorder.callback());
    // The bytes outside ASCII check that the path comes through unchanged, with no conversion or
    // escaping on the way.
    const std::string path = "/dev/v4l/by-id/usb-K\xc3\xa4mera_\xe6\x91\x84\xe5\x83\x8f-video-index0";
    // Eight actions for one path must leave two events. The empty string stands for an action that
    // says nothing, and is ignored like the other unlisted ones.
    for (const char *action : {"add", "change", "bind", "unbind", "move", "online", "", "remove"})
        monitor.deviceEvent(action, path);
    EXPECT_EQ(recorder.events, (std::vector<Event> {{HotPlugAdded, path}, {HotPlugRemoved, path}}));
}

// ---- routes

struct RouteCase
{
    const char *name;
    // The content of one read from the route socket, which may hold several messages or none.
    std::vector<uint8_t> bytes;
    // The changes expected from that read, in message order; messages that do not concern a
    // default route leave no entry.
    std::vector<RouteChange> changes;
    // Set when the kernel's listing is over, whether it ended normally or was refused.
    bool dumpDone;
    // Set as well when the listing ended in an error: -EBUSY sets both flags, while an error
    // message with code 0 is a plain acknowledgement and sets neither.
    bool dumpFailed;
};

void PrintTo(const RouteCase &c, std::ostream *out)
{
    *out << c.name;
}

// The address lies in memory in network order, so the number reads backwards on a little-endian
// machine: c0 is 192, a8 is 168, then 01 and 01.
constexpr uint32_t kGateway = 0x0101a8c0; // 192.168.1.1

std::vector<std::pair<uint16_t, uint32_t>> viaGateway(uint32_t oif, uint32_t priority)
{
    return {{RTA_OIF, oif}, {RTA_GATEWAY, kGateway}, {RTA_PRIORITY, priority}};
}

// Link 2, priority 100, via kGateway. The fields not set here keep the builder's defaults, and the
// "added" case relies on those describing an ordinary IPv4 default route in the main table.
NetlinkMessages::Route defaultRoute(uint16_t type = RTM_NEWROUTE)
{
    NetlinkMessages::Route route;
    route.type = type;
    route.attributes = viaGateway(2, 100);
    return route;
}

// Builds the usual route and lets the caller alter it, so each case shows just the detail that
// makes it differ. The change works on a local copy and cannot leak into another case.
template<typename Change> NetlinkMessages::Route changed(Change change)
{
    NetlinkMessages::Route route = defaultRoute();
    change(route);
    return route;
}

std::vector<RouteCase> routeCases()
{
    const RouteChange added {true, {2, kGateway, 100}};
    const RouteChange removed {false, {2, kGateway, 100}};
    // The cases with a prefix length, family, route type or table of another kind each break one
    // condition and must yield no change. In severalInOneRead such a route sits between two good
    // ones, which shows that it is skipped without ending the parse.
    return {
        {"added", NetlinkMessages().route(defaultRoute()).bytes(), {added}, false, false},
        {"removed", NetlinkMessages().route(defaultRoute(RTM_DELROUTE)).bytes(), {removed}, false, false},
        {"severalInOneRead",
         NetlinkMessages()
             .route(defaultRoute())
             .route(changed([](auto &r) { r.dstLen = 24; }))
             .route(defaultRoute(RTM_DELROUTE))
             .bytes(),
         {added, removed},
         false,
         false},
        {"networkRoute", NetlinkMessages().route(changed([](auto &r) { r.dstLen = 24; })).bytes(), {}, false, false},
        {"ipv6", NetlinkMessages().route(changed([](auto &r) { r.family = AF_INET6; })).bytes(), {}, false, false},
        {"blackhole",
         NetlinkMessages().route(changed([](auto &r) { r.routeType = RTN_BLACKHOLE; })).bytes(),
         {},
         false,
         false},
        {"localTable",
         NetlinkMessages().route(changed([](auto &r) { r.table = RT_TABLE_LOCAL; })).bytes(),
         {},
         false,
         false},
        {"tableAttributeWins",
         NetlinkMessages()
             .route(changed([](auto &r) {
                 // The table field in the header has only eight bits, so a number such as 1000 can
                 // travel only as an attribute. The attribute therefore decides, even though the
                 // header still names the main table.
                 r.attributes.push_back({RTA_TABLE, 1000});
             }))
             .bytes(),
         {},
         false,
         false},
        {"mainTableByAttribute",
         NetlinkMessages()
             .route(changed([](auto &r) {
                 // The reverse: the header leaves the table open and the attribute names the main
                 // one, so the route counts.
                 r.table = RT_TABLE_UNSPEC;
                 r.attributes.push_back({RTA_TABLE, RT_TABLE_MAIN});
             }))
             .bytes(),
         {added},
         false,
         false},
        {"onLink",
         NetlinkMessages()
             .route(changed([](auto &r) {
                 // Replaces the whole list, leaving neither gateway nor priority; both must then
                 // read as 0, not as leftovers from another message.
                 r.attributes = {{RTA_OIF, 5}};
             }))
             .bytes(),
         {{true, {5, 0, 0}}},
         false,
         false},
        {"listingEnds", NetlinkMessages().route(defaultRoute()).done().bytes(), {added}, true, false},
        {"listingRefused", NetlinkMessages().error(-EBUSY).bytes(), {}, true, true},
        {"acknowledgement", NetlinkMessages().error(0).bytes(), {}, false, false},
        {"otherMessage", NetlinkMessages().message(RTM_NEWLINK, std::vector<uint8_t>(16, 0)).bytes(), {}, false, false},
        {"empty", {}, {}, false, false},
    };
}

class RouteMessages : public testing::TestWithParam<RouteCase>
{
};

TEST_P(RouteMessages, ReadsDefaultRoutesOfTheMainTable)
{
    const RouteBatch batch = readRouteMessages(GetParam().bytes.data(), GetParam().bytes.size());
    EXPECT_EQ(batch.changes, GetParam().changes);
    EXPECT_EQ(batch.dumpDone, GetParam().dumpDone);
    EXPECT_EQ(batch.dumpFailed, GetParam().dumpFailed);
}

INSTANTIATE_TEST_SUITE_P(Messages, RouteMessages, testing::ValuesIn(routeCases()),
                         [](const testing::TestParamInfo<RouteCase> &info) { return std::string(info.param.name); });

// A read cut anywhere holds only the messages that arrived whole.
TEST(RouteMessagesBounds, ACutReadGivesTheWholeMessagesOnly)
{
    NetlinkMessages first;
    first.route(defaultRoute());
    const size_t firstSize = first.bytes().size();
    // Works on a copy of first, so the two messages stand back to back while firstSize still marks
    // where the first one ends.
    const std::vector<uint8_t> bytes = NetlinkMessages(first).route(defaultRoute(RTM_DELROUTE)).bytes();
    for (size_t size = 0; size <= bytes.size(); ++size) {
        // A copy of exactly that length, so that reading past it is caught.
        const std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + long(size));
        // No change is expected for sizes below firstSize, one from there up to a byte short of
        // the end, and two only for the full length.
        const size_t whole = size == bytes.size() ? 2 : size >= firstSize ? 1 : 0;
        EXPECT_EQ(readRouteMessages(cut.data(), cut.size()).changes.size(), whole) << size;
    }
}

TEST(RouteMessagesBounds, LengthsThatOverrunAreNotFollowed)
{
    std::vector<uint8_t> bytes = NetlinkMessages().route(defaultRoute()).bytes();
    // The message claims more than was read, then an attribute does.
    nlmsghdr header;
    // Copied out and back rather than cast, because a byte vector gives no promise of suitable
    // alignment for the header struct.
    std::memcpy(&header, bytes.data(), sizeof header);
    // Four more bytes than the buffer holds: the whole message must be dropped, although all of
    // its real content is there.
    header.nlmsg_len += 4;
    std::memcpy(bytes.data(), &header, sizeof header);
    EXPECT_TRUE(readRouteMessages(bytes.data(), bytes.size()).changes.empty());

    bytes = NetlinkMessages().route(defaultRoute()).bytes();
    // Skips the 16-byte message header and the 12-byte route header, which gives offset 28, where
    // the first attribute begins with its two-byte length.
    const size_t firstAttribute = NLMSG_HDRLEN + NLMSG_ALIGN(sizeof(rtmsg));
    // Claims 65535 bytes for an attribute inside a far smaller message.
    const uint16_t huge = 0xFFFF;
    std::memcpy(bytes.data() + firstAttribute, &huge, sizeof huge);
    const RouteBatch batch = readRouteMessages(bytes.data(), bytes.size());
    // The message's own length is sound, so the route still counts as a change; only its details
    // are missing.
    ASSERT_EQ(batch.changes.size(), 1u);
    EXPECT_EQ(batch.changes[0].route, DefaultRoute {}); // the attributes were not read
    // A null buffer gives an empty batch even when the length says otherwise.
    EXPECT_TRUE(readRouteMessages(nullptr, 100).changes.empty());
}

struct ProcCase
{
    const char *name;
    const char *text;
    // How many rows of the text count as usable default routes.
    int count;
};

void PrintTo(const ProcCase &c, std::ostream *out)
{
    *out << c.name;
}

class ProcDefaultRoutes : public testing::TestWithParam<ProcCase>
{
};

TEST_P(ProcDefaultRoutes, CountsUsableDefaultRoutes)
{
    EXPECT_EQ(countProcDefaultRoutes(GetParam().text), GetParam().count);
}

// A macro rather than a constant, so that the compiler joins it with the row literals that follow.
// Fields are separated by tabs, and the rows below must keep the same column order.
#define PROC_HEADER "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
// A row counts when destination and mask are both zero and its hexadecimal flags say up and not
// rejected: 0003 is up with a gateway, 0002 lacks the up bit, and 0201 is up but carries the
// reject bit. A row standing in the header's place is not counted, nor is one with too few fields
// or unreadable flags.
INSTANTIATE_TEST_SUITE_P(
    Texts, ProcDefaultRoutes,
    testing::Values(
        ProcCase {"viaGateway", PROC_HEADER "eth0\t00000000\t010200C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n", 1},
        ProcCase {"two",
                  PROC_HEADER "eth0\t00000000\t010200C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n"
                              "wlan0\t00000000\t0101A8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n",
                  2},
        ProcCase {"networkOnly", PROC_HEADER "eth0\t000200C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n", 0},
        ProcCase {"down", PROC_HEADER "eth0\t00000000\t010200C0\t0002\t0\t0\t0\t00000000\t0\t0\t0\n", 0},
        ProcCase {"unreachable", PROC_HEADER "*\t00000000\t00000000\t0201\t0\t0\t0\t00000000\t0\t0\t0\n", 0},
        ProcCase {"headerOnly", PROC_HEADER, 0},
        ProcCase {"noHeader", "eth0\t00000000\t010200C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n", 0},
        ProcCase {"shortLine", PROC_HEADER "eth0\t00000000\t010200C0\t0003\n", 0},
        ProcCase {"badFlags", PROC_HEADER "eth0\t00000000\t010200C0\t00x3\t0\t0\t0\t00000000\t0\t0\t0\n", 0},
        ProcCase {"empty", "", 0}),
    [](const testing::TestParamInfo<ProcCase> &info) { return std::string(info.param.name); });

// ---- connectivity

RouteBatch batch(std::vector<RouteChange> changes, bool dumpDone = false)
{
    // dumpFailed keeps its default, so none of the connectivity steps covers a refused listing.
    RouteBatch batch;
    batch.changes = std::move(changes);
    batch.dumpDone = dumpDone;
    return batch;
}

struct Step
{
    RouteBatch batch;
    // What apply must return: the new state when it changed, or nothing when there is no news.
    std::optional<bool> report;
};

struct ConnectivityCase
{
    const char *name;
    // The state assumed at the start, before any route is known by name.
    bool probed;
    // Whether the steps begin inside a listing of the existing routes.
    bool listing;
    std::vector<Step> steps;
};

void PrintTo(const ConnectivityCase &c, std::ostream *out)
{
    *out << c.name;
}

class Connectivity : public testing::TestWithParam<ConnectivityCase>
{
};

TEST_P(Connectivity, FollowsTheDefaultRoutes)
{
    // One tracker goes through all steps of a case, so each expectation builds on the routes left
    // by the steps before it.
    DefaultRouteTracker tracker(GetParam().probed);
    // Has to come before the first batch: from here on apply holds its verdict back until a batch
    // with dumpDone arrives.
    if (GetParam().listing)
        tracker.beginListing();
    int n = 0;
    for (const Step &step : GetParam().steps)
        EXPECT_EQ(tracker.apply(step.batch), step.report) << "step " << n++;
}

// Up and down must agree in link, gateway and priority, since a removal only takes away the route
// that matches it.
const RouteChange kUp {true, {2, kGateway, 100}};
const RouteChange kDown {false, {2, kGateway, 100}};
const RouteChange kWifiUp {true, {3, kGateway, 600}};
const RouteChange kWifiDown {false, {3, kGateway, 600}};

// In firstComesLastGoes the number of routes goes 1, 2, 1, 0, and only the first and last of these
// steps report; removing the same route again changes nothing. In replacedInOneRead the count
// touches 0 in the middle of a batch, but the state is judged after the whole batch, so no short
// disconnection is reported. In sameLinkOtherMetric, priorities 100 and 600 make two routes, so
// one remains when the other goes. The listing cases compare the finished list with the probe and
// report only a difference.
INSTANTIATE_TEST_SUITE_P(
    Routes, Connectivity,
    testing::Values(
        ConnectivityCase {"listingConfirmsTheProbe", true, true, {{batch({kUp}, true), std::nullopt}}},
        ConnectivityCase {
            "listingInPartsReportsAtItsEnd", true, true, {{batch({}), std::nullopt}, {batch({}, true), false}}},
        ConnectivityCase {"routeFoundAfterProbe",
                          false,
                          true,
                          {{batch({}), std::nullopt}, {batch({kUp}), std::nullopt}, {batch({}, true), true}}},
        ConnectivityCase {"firstComesLastGoes",
                          false,
                          false,
                          {{batch({kUp}), true},
                           {batch({kWifiUp}), std::nullopt},
                           {batch({kDown}), std::nullopt},
                           {batch({kWifiDown}), false},
                           {batch({kWifiDown}), std::nullopt}}},
        ConnectivityCase {
            "replacedInOneRead", true, false, {{batch({kUp}), std::nullopt}, {batch({kDown, kWifiUp}), std::nullopt}}},
        ConnectivityCase {"sameLinkOtherMetric",
                          false,
                          false,
                          {{batch({kUp, {true, {2, kGateway, 600}}}), true}, {batch({kDown}), std::nullopt}}},
        ConnectivityCase {"unknownRouteGoes", false, false, {{batch({kDown}), std::nullopt}}}),
    [](const testing::TestParamInfo<ConnectivityCase> &info) { return std::string(info.param.name); });

} // namespace
