/*
 * Captures pictures from a kernel video device through libv4l, converts them to I420 for a
 * callback, and lists the devices that can deliver them. start() prepares the device in setUp() on
 * the caller's thread, then run() loops on its own thread: dequeue a buffer, convert it, queue it
 * again. That thread uses the descriptor, the mappings and the converter without a lock, so stop()
 * must join it before tearDown() releases them. An error inside run() is reported through onError
 * and ends the thread, but the device stays open until stop().
 */
#include "v4l2camera.h"

#include "devicechoice.h"

#include <libv4l2.h>
#include <linux/videodev2.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace capture {

namespace {

// Only a request: the driver may grant another number, so setUp() goes by the count it gets back.
constexpr unsigned kBufferCount = 4;
// The longest run() waits before it looks at m_stop again, and so about how long stop() may block
// on an idle camera.
constexpr int kPollMs = 200;

// Retries an ioctl that a signal interrupted.
int xioctl(int fd, unsigned long request, void *argument)
{
    int result;
    do {
        result = v4l2_ioctl(fd, request, argument);
    } while (result < 0 && errno == EINTR);
    return result;
}

struct LayoutOf
{
    uint32_t fourcc;
    SourceLayout layout;
};

// In order of preference: cheapest to convert first.
constexpr LayoutOf kLayouts[] = {
    {V4L2_PIX_FMT_YUV420, SourceLayout::I420}, {V4L2_PIX_FMT_YVU420, SourceLayout::Yv12},
    {V4L2_PIX_FMT_NV12, SourceLayout::Nv12},   {V4L2_PIX_FMT_YUYV, SourceLayout::Yuyv},
    {V4L2_PIX_FMT_UYVY, SourceLayout::Uyvy},   {V4L2_PIX_FMT_RGB24, SourceLayout::Rgb24},
    {V4L2_PIX_FMT_BGR24, SourceLayout::Bgr24},
};

// False means the table has no such format; layout is then left as it was.
bool layoutOf(uint32_t fourcc, SourceLayout &layout)
{
    for (const LayoutOf &entry : kLayouts)
        if (entry.fourcc == fourcc) {
            layout = entry.layout;
            return true;
        }
    return false;
}

// The best layout the device delivers itself; I420 through libv4l's
// conversion when it offers none this code reads (compressed pictures).
uint32_t chooseFourcc(int fd)
{
    std::vector<uint32_t> native;
    v4l2_fmtdesc description {};
    description.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    // The driver refuses the first index past its last format, which ends the loop. Emulated
    // formats are libv4l's own conversions and would hide what the device really delivers.
    for (description.index = 0; xioctl(fd, VIDIOC_ENUM_FMT, &description) == 0; ++description.index)
        if (!(description.flags & V4L2_FMT_FLAG_EMULATED))
            native.push_back(description.pixelformat);
    // The table is the outer loop, so its order decides and not the device's: a camera that lists
    // YUYV before NV12 gets NV12.
    for (const LayoutOf &entry : kLayouts)
        if (std::find(native.begin(), native.end(), entry.fourcc) != native.end())
            return entry.fourcc;
    return V4L2_PIX_FMT_YUV420;
}

std::string cardName(const v4l2_capability &capability)
{
    const char *card = reinterpret_cast<const char *>(capability.card);
    // The name sits in a fixed-size array, so the length is bounded by the array and not by a
    // terminator alone.
    return std::string(card, strnlen(card, sizeof capability.card));
}

} // namespace

V4l2Camera::V4l2Camera(std::string path)
    : m_path(std::move(path))
{ }

V4l2Camera::~V4l2Camera()
{
    stop();
}

CaptureError V4l2Camera::start(const VideoFormat &format, CameraCallbacks callbacks)
{
    // Also needed for the assignment to m_thread below: assigning to a std::thread that is still
    // joinable terminates the program.
    stop();
    if (!isValidVideoFormat(format))
        return CaptureError::InvalidArgument;
    const CaptureError error = setUp(format);
    if (error != CaptureError::None) {
        // setUp() returns from the middle with whatever it had acquired by then, and tearDown()
        // releases just that.
        tearDown();
        return error;
    }
    // stop() left this true, so it must be cleared before the thread starts or run() would return
    // at once.
    m_stop = false;
    m_thread = std::thread([this, callbacks = std::move(callbacks)] { run(callbacks); });
    return CaptureError::None;
}

// May be called repeatedly or before any start(). It must not be called from onFrame or onError,
// since the thread would then be joining itself.
void V4l2Camera::stop()
{
    m_stop = true;
    // A thread that ended on its own after an error is still joinable and has to be joined here.
    if (m_thread.joinable())
        m_thread.join();
    tearDown();
}

// The order matters: the format is settled before buffers are requested, as their size depends on
// it, and the buffers are queued before streaming starts. On failure the caller has to run
// tearDown().
CaptureError V4l2Camera::setUp(const VideoFormat &format)
{
    m_format = format;
    m_fd = v4l2_open(m_path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (m_fd < 0)
        return captureErrorFromErrno(errno);

    v4l2_format wanted {};
    wanted.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    wanted.fmt.pix.width = uint32_t(format.width);
    wanted.fmt.pix.height = uint32_t(format.height);
    wanted.fmt.pix.pixelformat = chooseFourcc(m_fd);
    wanted.fmt.pix.field = V4L2_FIELD_NONE;
    // The driver may change the size and pixel format and writes back what it will deliver. The
    // code below therefore reads wanted again: if 640x360 is asked for and 640x480 granted, the
    // converter gets 640x480 as its source and 640x360 as its target.
    if (xioctl(m_fd, VIDIOC_S_FMT, &wanted) < 0)
        return captureErrorFromErrno(errno);
    SourceLayout layout;
    if (!layoutOf(wanted.fmt.pix.pixelformat, layout))
        return CaptureError::Unsupported;
    if (!m_converter.configure(layout, int(wanted.fmt.pix.width), int(wanted.fmt.pix.height),
                               int(wanted.fmt.pix.bytesperline), format.width, format.height))
        return CaptureError::Unsupported;

    // A rate the device cannot do is not an error: surplus pictures are skipped.
    v4l2_streamparm rate {};
    rate.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    // The interface takes seconds per picture, so a maxFps of 30 is passed as 1/30.
    rate.parm.capture.timeperframe.numerator = 1;
    rate.parm.capture.timeperframe.denominator = uint32_t(format.maxFps);
    xioctl(m_fd, VIDIOC_S_PARM, &rate);

    v4l2_requestbuffers request {};
    request.count = kBufferCount;
    request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    request.memory = V4L2_MEMORY_MMAP;
    if (xioctl(m_fd, VIDIOC_REQBUFS, &request) < 0)
        return captureErrorFromErrno(errno);
    // With one buffer the driver would have nothing to fill while run() is converting.
    if (request.count < 2)
        return CaptureError::Failed;
    for (unsigned i = 0; i < request.count; ++i) {
        v4l2_buffer buffer {};
        buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        buffer.memory = V4L2_MEMORY_MMAP;
        buffer.index = i;
        if (xioctl(m_fd, VIDIOC_QUERYBUF, &buffer) < 0)
            return captureErrorFromErrno(errno);
        // The offset is the driver's token for this buffer, as returned by VIDIOC_QUERYBUF.
        void *start = v4l2_mmap(nullptr, buffer.length, PROT_READ | PROT_WRITE, MAP_SHARED, m_fd, buffer.m.offset);
        if (start == MAP_FAILED)
            return captureErrorFromErrno(errno);
        // Stored before queueing, so tearDown() unmaps it even if that fails. Its position equals
        // the driver's buffer index, which run() uses to find it.
        m_buffers.push_back({start, buffer.length});
        if (xioctl(m_fd, VIDIOC_QBUF, &buffer) < 0)
            return captureErrorFromErrno(errno);
    }
    v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (xioctl(m_fd, VIDIOC_STREAMON, &type) < 0)
        return captureErrorFromErrno(errno);
    m_streaming = true;
    return CaptureError::None;
}

void V4l2Camera::tearDown()
{
    // setUp() opens the device before it acquires anything else, so without a descriptor there is
    // nothing to release. This also makes a second call harmless.
    if (m_fd < 0)
        return;
    if (m_streaming) {
        v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        xioctl(m_fd, VIDIOC_STREAMOFF, &type);
        m_streaming = false;
    }
    for (const Mapping &mapping : m_buffers)
        v4l2_munmap(mapping.start, mapping.length);
    m_buffers.clear();
    v4l2_close(m_fd);
    m_fd = -1;
}

void V4l2Camera::run(CameraCallbacks callbacks)
{
    using Clock = std::chrono::steady_clock;
    const auto interval = std::chrono::microseconds(1000000 / m_format.maxFps);
    // Due at once, so the first good picture is delivered.
    auto due = Clock::now();
    I420Buffer picture(m_format.width, m_format.height);
    uint64_t number = 0;
    auto fail = [&callbacks](CaptureError error, const std::string &text) {
        if (callbacks.onError)
            callbacks.onError(error, text);
    };

    while (!m_stop) {
        pollfd waitFor {m_fd, POLLIN, 0};
        const int ready = poll(&waitFor, 1, kPollMs);
        if (ready < 0 && errno != EINTR) {
            fail(captureErrorFromErrno(errno), "waiting for a picture failed");
            return;
        }
        // A timeout or a signal only leads back to the check of m_stop.
        if (ready <= 0)
            continue;
        if (waitFor.revents & (POLLERR | POLLHUP | POLLNVAL)) {
            fail(CaptureError::NoDevice, "the camera went away");
            return;
        }
        v4l2_buffer buffer {};
        buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        buffer.memory = V4L2_MEMORY_MMAP;
        if (xioctl(m_fd, VIDIOC_DQBUF, &buffer) < 0) {
            // The descriptor is non-blocking, so this means no filled buffer is ready after all.
            if (errno == EAGAIN)
                continue;
            fail(captureErrorFromErrno(errno), "reading a picture failed");
            return;
        }
        const auto now = Clock::now();
        // Pictures beyond the wanted rate, and any the driver marks broken or
        // hands back short, are skipped.
        if (buffer.index < m_buffers.size() && now >= due && !(buffer.flags & V4L2_BUF_FLAG_ERROR)) {
            const Mapping &mapping = m_buffers[buffer.index];
            // A count of 0 is taken as a full buffer, and a larger count is cut to the mapping so
            // that the converter does not read past it.
            const size_t used = buffer.bytesused ? std::min<size_t>(buffer.bytesused, mapping.length) : mapping.length;
            if (m_converter.convert(static_cast<const uint8_t *>(mapping.start), used, picture)) {
                // Stepping from the previous due time keeps the average rate. At 30 pictures a
                // second from a camera giving one every 20 ms, those at 0, 40, 80 and 100 ms pass;
                // stepping from now would pass 0, 40, 80 and 120. The second term keeps a long gap
                // from leaving more than one interval to catch up.
                due = std::max(due + interval, now - interval);
                // Numbers count delivered pictures, so skipped ones leave no gap. The time is the
                // steady clock's in microseconds, read just after dequeuing.
                if (callbacks.onFrame)
                    callbacks.onFrame(picture.view(
                        number++,
                        std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count()));
            }
        }
        // Skipped pictures come through here too; a buffer not handed back is lost to the driver,
        // which would soon have none left to fill. It happens after onFrame returns, so a slow
        // receiver holds the buffer meanwhile.
        if (xioctl(m_fd, VIDIOC_QBUF, &buffer) < 0) {
            fail(captureErrorFromErrno(errno), "handing a buffer back failed");
            return;
        }
    }
}

V4l2CameraProvider::V4l2CameraProvider(std::string deviceFolder)
    : m_folder(std::move(deviceFolder))
{ }

std::vector<DeviceInfo> V4l2CameraProvider::cameras()
{
    // Paired with the number so that sorting puts video2 before video10, which sorting by name
    // would reverse.
    std::vector<std::pair<long, std::string>> nodes;
    if (DIR *folder = opendir(m_folder.c_str())) {
        while (const dirent *entry = readdir(folder)) {
            const char *name = entry->d_name;
            // Digits alone must follow the prefix: "video0" and "video12" pass, "video" and
            // "video0a" do not.
            if (std::strncmp(name, "video", 5) != 0 || name[5] == '\0'
                || std::strspn(name + 5, "0123456789") != std::strlen(name + 5))
                continue;
            nodes.emplace_back(std::strtol(name + 5, nullptr, 10), m_folder + "/" + name);
        }
        closedir(folder);
    }
    std::sort(nodes.begin(), nodes.end());

    std::vector<DeviceInfo> cameras;
    for (const auto &node : nodes) {
        const std::string &path = node.second;
        struct stat status
        {
        };
        if (stat(path.c_str(), &status) != 0 || !S_ISCHR(status.st_mode))
            continue;
        // Opening is harmless for a device another process streams from; only
        // streaming is exclusive.
        const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        v4l2_capability capability {};
        const bool known = ioctl(fd, VIDIOC_QUERYCAP, &capability) == 0;
        ::close(fd);
        if (!known)
            continue;
        // capabilities describes the whole device and device_caps this node alone. A camera's
        // extra node, such as one for metadata, would otherwise be listed as a camera.
        const uint32_t caps
            = (capability.capabilities & V4L2_CAP_DEVICE_CAPS) ? capability.device_caps : capability.capabilities;
        if ((caps & V4L2_CAP_VIDEO_CAPTURE) && (caps & V4L2_CAP_STREAMING))
            cameras.push_back({path, cardName(capability)});
    }
    return cameras;
}

std::unique_ptr<Camera> V4l2CameraProvider::open(const std::string &id, CaptureError &error)
{
    // The folder is scanned again on each call, so a camera unplugged since an earlier listing
    // gives NoDevice. The returned object opens the device only in start().
    if (!isListed(cameras(), id)) {
        error = CaptureError::NoDevice;
        return nullptr;
    }
    error = CaptureError::None;
    return std::make_unique<V4l2Camera>(id);
}

} // namespace capture
