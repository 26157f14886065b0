// A plain VST3 host around the built Korvath.vst3, without JUCE: the module's factory, the component
// and the controller connected, and the editor's view embedded in an X window of this program,
// driven through a run loop that this program pumps, as a Linux host drives it. It sizes the view
// as careless hosts do: onSize without checkSizeConstraint first, and absurd sizes to both.

#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/gui/iplugview.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivsthostapplication.h>
#include <pluginterfaces/vst/ivstmessage.h>

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// Xlib's macros (None, Bool, Status) would clash with GoogleTest's names: it comes last.
#include "tests/support/XErrorReport.h"

namespace
{
using namespace Steinberg;

bool sameIid (const TUID a, const TUID b)
{
    return FUnknownPrivate::iidEqual (a, b);
}

template <typename Interface>
Interface* queryFrom (FUnknown* object, const TUID iid)
{
    void* result = nullptr;
    return object != nullptr && object->queryInterface (iid, &result) == kResultOk ? static_cast<Interface*> (result) : nullptr;
}

//==============================================================================
/** The host's side of the view: its frame, which follows the view's requests to resize as a host
    does (the window takes the size, then the view hears it through onSize), and the run loop
    through which the plug-in's descriptors are served on this thread. Lives as long as the test. */
class HostFrame : public IPlugFrame, public Linux::IRunLoop
{
public:
    HostFrame (Display* d, ::Window w) : display (d), window (w) {}

    // Both FUnknown and IPlugFrame resolve to the IPlugFrame base, so FUnknown always lands on the
    // same subobject. No reference is added, because reference counting here is fixed.
    tresult PLUGIN_API queryInterface (const TUID iid, void** object) override
    {
        if (sameIid (iid, IPlugFrame_iid) || sameIid (iid, FUnknown_iid))
            *object = static_cast<IPlugFrame*> (this);
        else if (sameIid (iid, Linux::IRunLoop_iid))
            *object = static_cast<Linux::IRunLoop*> (this);
        else
        {
            *object = nullptr;
            return kNoInterface;
        }
        return kResultOk;
    }
    // The counts are constant and nothing is ever deleted: the frame is a member of EmbeddedView
    // and lives exactly as long as it, whatever references the plug-in holds.
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

    // Follows a request the way a host does: the X window takes the size first, and only then does
    // the view hear it through onSize. A view that answers by asking again re-enters this method.
    tresult PLUGIN_API resizeView (IPlugView* view, ViewRect* newSize) override
    {
        if (view == nullptr || newSize == nullptr)
            return kInvalidArgument;
        resizeRequests.push_back (*newSize);
        // X rejects zero-sized windows, so each side is clamped to at least 1; a rectangle with
        // right < left, such as (100, 100, 50, 50), gives a width of -50 and becomes 1.
        XResizeWindow (display, window, (unsigned int) std::max (1, newSize->getWidth()), (unsigned int) std::max (1, newSize->getHeight()));
        // The sync makes the server apply the new size before onSize runs, so the view's own
        // window sees its parent already resized.
        XSync (display, False);
        view->onSize (newSize);
        return kResultOk;
    }

    tresult PLUGIN_API registerEventHandler (Linux::IEventHandler* handler, Linux::FileDescriptor fd) override
    {
        // Duplicates are kept, so one handler may watch several descriptors.
        handlers.push_back ({ handler, fd });
        return kResultOk;
    }
    tresult PLUGIN_API unregisterEventHandler (Linux::IEventHandler* handler) override
    {
        // Removes every entry of the handler, whatever descriptors it registered.
        handlers.erase (std::remove_if (handlers.begin(), handlers.end(), [handler] (const auto& h) { return h.handler == handler; }), handlers.end());
        return kResultOk;
    }
    tresult PLUGIN_API registerTimer (Linux::ITimerHandler* handler, Linux::TimerInterval milliseconds) override
    {
        // A zero interval is raised to 1 ms. The first firing comes one interval after
        // registration, because last starts at now.
        timers.push_back ({ handler, std::max<Linux::TimerInterval> (milliseconds, 1), std::chrono::steady_clock::now() });
        return kResultOk;
    }
    tresult PLUGIN_API unregisterTimer (Linux::ITimerHandler* handler) override
    {
        timers.erase (std::remove_if (timers.begin(), timers.end(), [handler] (const auto& t) { return t.handler == handler; }), timers.end());
        return kResultOk;
    }

    /** Runs the host's main loop for a while: ready descriptors and due timers. */
    void pump (int milliseconds)
    {
        // This is a do-while, so even a zero-millisecond pump runs one pass over descriptors and
        // timers.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (milliseconds);
        do
        {
            // The poll set is rebuilt on every pass, since callbacks may have registered or
            // removed handlers.
            std::vector<pollfd> fds;
            for (const auto& h : handlers)
                fds.push_back ({ h.fd, POLLIN, 0 });
            // The 5 ms timeout bounds each pass. With no handlers, poll on an empty set simply
            // sleeps, which turns the loop into a timer loop. The return value is ignored: on
            // failure, revents stays 0 from the initialiser, and nothing is dispatched.
            poll (fds.data(), (nfds_t) fds.size(), 5);
            for (const auto& ready : fds)
            {
                if ((ready.revents & POLLIN) == 0)
                    continue;
                // A callback may unregister handlers: look the descriptor up again.
                for (const auto& h : std::vector<Handler> (handlers))
                    if (h.fd == ready.fd)
                        h.handler->onFDIsSet (h.fd);
            }
            // One timestamp serves all timers in the pass.
            const auto now = std::chrono::steady_clock::now();
            // The loop walks a copy, so a callback that registers or removes timers does not
            // invalidate the iteration.
            for (auto& t : std::vector<Timer> (timers))
            {
                // Example: with a 16 ms interval last fired at t, a pass at t+15 ms skips it and a
                // pass at t+17 ms fires it. The next deadline then counts from t+17 ms, not from
                // t+16 ms.
                if (now - t.last >= std::chrono::milliseconds (t.interval))
                {
                    t.handler->onTimer();
                    // The copy's timestamp is thrown away, so the live entries (every one of this
                    // handler's) receive the new time.
                    for (auto& kept : timers)
                        if (kept.handler == t.handler)
                            kept.last = now;
                }
            }
        } while (std::chrono::steady_clock::now() < deadline);
    }

    // Each rectangle the plug-in asked for, in order of arrival.
    std::vector<ViewRect> resizeRequests;

private:
    struct Handler { Linux::IEventHandler* handler; Linux::FileDescriptor fd; };
    struct Timer { Linux::ITimerHandler* handler; Linux::TimerInterval interval; std::chrono::steady_clock::time_point last; };

    // This is the host's top-level window, the parent, not the plug-in's child window inside it.
    Display* display;
    ::Window window;
    std::vector<Handler> handlers;
    std::vector<Timer> timers;
};

// Handed to both the component's and the controller's initialize as the host context.
class HostApplication : public Vst::IHostApplication
{
public:
    tresult PLUGIN_API queryInterface (const TUID iid, void** object) override
    {
        if (sameIid (iid, Vst::IHostApplication_iid) || sameIid (iid, FUnknown_iid))
        {
            *object = this;
            return kResultOk;
        }
        *object = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

    // The sizeof includes the terminating zero, so the name arrives terminated; its 18 characters
    // fit easily in the 128 of String128.
    tresult PLUGIN_API getName (Vst::String128 name) override
    {
        const char text[] = "Korvath test host";
        for (size_t i = 0; i < sizeof (text); ++i)
            name[i] = (Vst::TChar) text[i];
        return kResultOk;
    }
    // The host creates no objects for the plug-in, so requests for host-made messages or attribute
    // lists fail.
    tresult PLUGIN_API createInstance (TUID, TUID, void** object) override
    {
        *object = nullptr;
        return kNotImplemented;
    }
};

//==============================================================================
/** The module, loaded once for the program as a host keeps it. */
struct Vst3Module
{
    void* handle = nullptr;
    IPluginFactory* factory = nullptr;
    TUID processorClass {}, controllerClass {};

    // The function-local static loads the module on first use and keeps it until the program
    // exits; the handle is never closed.
    static Vst3Module& get()
    {
        static Vst3Module module;
        return module;
    }

private:
    // Each failed step returns early and leaves the later fields empty; the fixture's SetUp turns
    // an empty handle or factory into a failed test.
    Vst3Module()
    {
        const auto* bundle = std::getenv ("KORVATH_VST3_PATH");
        if (bundle == nullptr)
            return;
        // The module is looked up inside the bundle at the VST3 layout's path for x86_64 Linux.
        const auto path = std::string (bundle) + "/Contents/x86_64-linux/Korvath.so";
        // RTLD_NOW resolves every symbol at load, so a missing symbol fails here rather than
        // mid-test.
        handle = dlopen (path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr)
            return;

        using EntryFunction = bool (*) (void*);
        using FactoryFunction = IPluginFactory* (*)();
        auto entry = reinterpret_cast<EntryFunction> (dlsym (handle, "ModuleEntry"));
        auto getFactory = reinterpret_cast<FactoryFunction> (dlsym (handle, "GetPluginFactory"));
        // ModuleEntry must run, and succeed, before the factory is used. If it returns false,
        // factory stays null.
        if (entry == nullptr || getFactory == nullptr || ! entry (handle))
            return;
        factory = getFactory();

        // When several classes share a category, the last one wins; classes of other categories
        // are ignored.
        for (int32 i = 0; factory != nullptr && i < factory->countClasses(); ++i)
        {
            PClassInfo info {};
            // The result is not checked; info starts zeroed, so a failed call leaves an empty
            // category that matches neither branch.
            factory->getClassInfo (i, &info);
            if (std::strcmp (info.category, kVstAudioEffectClass) == 0)
                std::memcpy (processorClass, info.cid, sizeof (TUID));
            else if (std::strcmp (info.category, kVstComponentControllerClass) == 0)
                std::memcpy (controllerClass, info.cid, sizeof (TUID));
        }
    }
};

/** One instance of the plug-in with its editor's view embedded in a window of the host's. */
class EmbeddedView
{
public:
    // Builds the plug-in the way a host does: component, then controller, initialisation, a
    // two-way connection, the editor view, its frame, and finally attaching into the parent. Any
    // failure stops there and leaves later pointers null, which the destructor and the tests
    // check.
    EmbeddedView (Display* display, ::Window parent) : frame (display, parent)
    {
        auto& module = Vst3Module::get();
        if (module.factory == nullptr)
            return;

        void* object = nullptr;
        if (module.factory->createInstance (module.processorClass, Vst::IComponent_iid, &object) != kResultOk)
            return;
        component = static_cast<Vst::IComponent*> (object);
        if (module.factory->createInstance (module.controllerClass, Vst::IEditController_iid, &object) != kResultOk)
            return;
        controller = static_cast<Vst::IEditController*> (object);
        if (component->initialize (&application) != kResultOk || controller->initialize (&application) != kResultOk)
            return;

        componentPoint = queryFrom<Vst::IConnectionPoint> (component, Vst::IConnectionPoint_iid);
        controllerPoint = queryFrom<Vst::IConnectionPoint> (controller, Vst::IConnectionPoint_iid);
        if (componentPoint == nullptr || controllerPoint == nullptr)
            return;
        // The connection runs in both directions, so each side can send messages to the other.
        componentPoint->connect (controllerPoint);
        controllerPoint->connect (componentPoint);

        view = controller->createView (Vst::ViewType::kEditor);
        // The frame is set before attached, so resize requests and run-loop registrations made
        // during attaching already reach it.
        if (view == nullptr || view->setFrame (&frame) != kResultOk)
            return;
        // Passes the parent's X window id as a pointer-sized value for X11 embedding; childSize
        // later expects the plug-in to have made exactly one child window in it.
        attached = view->attached (reinterpret_cast<void*> (parent), kPlatformTypeX11EmbedWindowID) == kResultOk;
    }

    // Undoes construction in reverse order. The members frame and application are destroyed after
    // this body runs, so they outlive every plug-in object released here.
    ~EmbeddedView()
    {
        if (view != nullptr)
        {
            if (attached)
                view->removed();
            // The frame is cleared before release, so the view holds no pointer to a frame that is
            // about to go away.
            view->setFrame (nullptr);
            view->release();
        }
        if (componentPoint != nullptr && controllerPoint != nullptr)
        {
            componentPoint->disconnect (controllerPoint);
            controllerPoint->disconnect (componentPoint);
        }
        for (auto* point : { componentPoint, controllerPoint })
            if (point != nullptr)
                point->release();
        if (controller != nullptr)
        {
            controller->terminate();
            controller->release();
        }
        if (component != nullptr)
        {
            component->terminate();
            component->release();
        }
    }

    // A failed getSize is recorded as a non-fatal failure, and the zeroed rectangle is still
    // returned.
    ViewRect size() const
    {
        ViewRect rect;
        EXPECT_EQ (view->getSize (&rect), kResultOk);
        return rect;
    }

    // Declared before the plug-in pointers, both are built before the constructor body runs and
    // destroyed after the destructor body.
    HostApplication application;
    HostFrame frame;
    Vst::IComponent* component = nullptr;
    Vst::IEditController* controller = nullptr;
    Vst::IConnectionPoint* componentPoint = nullptr;
    Vst::IConnectionPoint* controllerPoint = nullptr;
    IPlugView* view = nullptr;
    bool attached = false;
};

/** The host's own top-level X window, for the view to embed in. */
struct HostWindow
{
    HostWindow()
    {
        // With no DISPLAY, or no reachable server, display stays null and SetUp skips the test.
        if (std::getenv ("DISPLAY") == nullptr || (display = XOpenDisplay (nullptr)) == nullptr)
            return;
        window = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 900, 700, 0, 0, 0);
        // Mapping and syncing make sure the window exists on the server before a plug-in embeds
        // into it.
        XMapWindow (display, window);
        XSync (display, False);
    }

    ~HostWindow()
    {
        if (display == nullptr)
            return;
        XDestroyWindow (display, window);
        XCloseDisplay (display);
    }

    /** The size of the plug-in's own window inside the host's. */
    bool childSize (int& width, int& height) const
    {
        ::Window root = 0, parent = 0;
        ::Window* children = nullptr;
        // Succeeds only with exactly one child; zero or several children give false, with width
        // and height of 0 from the zeroed attributes.
        unsigned int count = 0;
        // The sync flushes pending resizes so the query reads the current size.
        XSync (display, False);
        XQueryTree (display, window, &root, &parent, &children, &count);
        const auto found = count == 1;
        XWindowAttributes attributes {};
        if (found)
            XGetWindowAttributes (display, children[0], &attributes);
        if (children != nullptr)
            XFree (children);
        width = attributes.width;
        height = attributes.height;
        return found;
    }

    Display* display = nullptr;
    ::Window window = 0;
};

bool withinLimits (const ViewRect& rect)
{
    // Bounds are inclusive: 720x500 and 1600x1200 pass, while 719 wide or 1201 high fail.
    return rect.getWidth() >= 720 && rect.getWidth() <= 1600 && rect.getHeight() >= 500 && rect.getHeight() <= 1200;
}

std::string text (const ViewRect& rect)
{
    // Formats a rectangle as (left, top, right, bottom) for failure messages.
    return "(" + std::to_string (rect.left) + ", " + std::to_string (rect.top) + ", " + std::to_string (rect.right) + ", "
           + std::to_string (rect.bottom) + ")";
}

// Sizes a host may pass, in the view rectangle's 32-bit fields: none, a pixel, far too large, and the
// largest unsigned value, which the signed fields hold as -1.
const ViewRect hostileRects[] {
    { 0, 0, 0, 0 }, { 0, 0, 1, 1 }, { 0, 0, 40000, 40000 }, { 0, 0, 1000000, 1000000 },
    { 0, 0, (int32) 0xffffffffu, (int32) 0xffffffffu }, { 0, 0, 0x7fffffff, 0x7fffffff }, { 100, 100, 50, 50 },
};
} // namespace

class Vst3View : public ::testing::Test
{
protected:
    // GTEST_SKIP and the ASSERTs end the test before its body runs. hostWindow is already built by
    // then, as a member of the fixture.
    void SetUp() override
    {
        if (hostWindow.display == nullptr)
            GTEST_SKIP() << "no X display";
        // The first call loads the module, and later tests reuse it.
        ASSERT_NE (Vst3Module::get().handle, nullptr) << "KORVATH_VST3_PATH must name the built Korvath.vst3 bundle";
        ASSERT_NE (Vst3Module::get().factory, nullptr);
    }

    HostWindow hostWindow;
};

TEST_F (Vst3View, SizeConstraintsHoldEveryHostSizeToTheLimits)
{
    EmbeddedView embedded (hostWindow.display, hostWindow.window);
    ASSERT_NE (embedded.view, nullptr);
    ASSERT_TRUE (embedded.attached);
    // Lets the plug-in's timers and descriptors run after attaching before sizes are checked.
    embedded.frame.pump (300);
    EXPECT_EQ (embedded.view->canResize(), kResultTrue);

    for (const auto& hostile : hostileRects)
    {
        // The copy is needed because checkSizeConstraint rewrites its argument; the original stays
        // intact for the message. Example: (100, 100, 50, 50) must come back accepted and inside
        // the limits.
        auto rect = hostile;
        EXPECT_EQ (embedded.view->checkSizeConstraint (&rect), kResultTrue) << text (hostile);
        EXPECT_TRUE (withinLimits (rect)) << text (hostile) << " became " << text (rect);
    }
}

TEST_F (Vst3View, OnSizeWithoutAskingNeitherCrashesNorLeavesTheEditorOutsideItsLimits)
{
    EmbeddedView embedded (hostWindow.display, hostWindow.window);
    ASSERT_NE (embedded.view, nullptr);
    ASSERT_TRUE (embedded.attached);
    embedded.frame.pump (300);

    for (const auto& hostile : hostileRects)
    {
        auto rect = hostile;
        // onSize is called without a prior checkSizeConstraint, so the view itself must correct
        // the size; any resize it requests goes back through HostFrame::resizeView.
        EXPECT_EQ (embedded.view->onSize (&rect), kResultTrue) << text (hostile);
        // Deferred work the view schedules on the host's run loop happens only while pumping.
        embedded.frame.pump (150);

        // The view tells the host the size it took, and its window inside the host's has it.
        const auto size = embedded.size();
        EXPECT_TRUE (withinLimits (size)) << "onSize " << text (hostile) << ": the view is " << text (size);
        int width = 0, height = 0;
        // ASSERT ends the test if the plug-in no longer has exactly one window inside the host's.
        ASSERT_TRUE (hostWindow.childSize (width, height));
        EXPECT_TRUE (withinLimits ({ 0, 0, width, height })) << "onSize " << text (hostile) << ": its window is " << width << " x " << height;
    }

    // A size inside the limits is taken as it is, also straight after an absurd one.
    ViewRect absurd { 0, 0, 1000000, 1000000 }, fits { 0, 0, 1000, 700 };
    EXPECT_EQ (embedded.view->onSize (&absurd), kResultTrue);
    // No pumping happens between the two calls, so correcting the absurd size must not later
    // override the size that fits.
    EXPECT_EQ (embedded.view->onSize (&fits), kResultTrue);
    embedded.frame.pump (100);
    const auto size = embedded.size();
    EXPECT_EQ (size.getWidth(), 1000);
    EXPECT_EQ (size.getHeight(), 700);
}

int main (int argc, char** argv)
{
    // Without this handler, Xlib's default handler ends the program on the first X error.
    XSetErrorHandler (korvath::test::reportXError);   // the plug-in's window, under a bare X server
    ::testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
