// Pictures from resources, off-screen surfaces and handle lending, with their failure raises, and
// how a raise ends in the window guard's message box.
#include "ToolkitTestSupport.h"

#include "common/winAuto.h"
#include "common/winDC.h"
#include "common/winImage.h"
#include "platform/ui/MessageBoxCapture.h"

#include <gtest/gtest.h>

#include <climits>
#include <memory>

using namespace toolkit_test;

namespace {

// Holds what one caught CVekException carried, copied out so the exception can be freed right
// away.
struct Raised {
    HRESULT hr = 0;
    unsigned line = 0;
    std::string file;
    std::string function;
};

// Runs fn and returns what it raised (line 0 when nothing).
template <class Fn> Raised Catch(Fn fn) {
    Raised r;
    try {
        fn();
    } catch (CVekException* e) {
        r = {e->m_hr, e->m_nLine, e->m_pszFile, e->m_pszFunction};
        // The exception is caught by pointer and freed with Delete. This happens only after its
        // file and function have been copied into the strings.
        e->Delete();
    }
    return r;
}

class ImagesAndSurfaces : public ::testing::Test {
protected:
    void SetUp() override { InstallTestResources(); }
};

TEST_F(ImagesAndSurfaces, LoadFailuresCarryTheirLineAndCode) {
    // Ids 9001 to 9003 name an empty file, a file of bytes that are no image, and a path that does
    // not exist.
    const PictureEntry entries[] = {
        {9001, MakeFile("empty.png", QByteArray())},
        {9002, MakeFile("garbage.png", QByteArray("this is not a picture at all"))},
        {9003, "/nonexistent/quorvane/picture.png"},
    };
    SetPictureTable(entries);

    // Each case gives the id and type asked for, along with the line and code the raise must
    // record.
    const struct {
        const char* what;
        UINT id;
        const char* type;
        unsigned line;
        std::uint32_t code;
    } cases[] = {
        {"no such resource", 8999, "PNG", 115, 0x80070716},
        {"another resource type", 146, "GIF", 115, 0x80070715},
        {"an empty resource", 9001, "PNG", 122, 0x80070714},
        {"a resource that cannot be read", 9003, "PNG", 129, 0x80070714},
        {"bytes that are no picture", 9002, "PNG", 158, 0x80004005},
    };
    for (const auto& c : cases) {
        QImage image;
        // Every load goes through the module that GetResourceModule returns.
        const Raised r = Catch([&] { CImageResource::Load(image, GetResourceModule(), c.id, c.type); });
        EXPECT_EQ(r.line, c.line) << c.what;
        EXPECT_EQ(static_cast<std::uint32_t>(r.hr), c.code) << c.what;
        EXPECT_EQ(r.file, "common/winImage") << c.what;
        EXPECT_EQ(r.function, "CImageResource::Load") << c.what;
        EXPECT_TRUE(image.isNull()) << c.what << ": a failed load leaves the image empty";
    }
}

TEST_F(ImagesAndSurfaces, LoadKeepsTheFilesColoursAndStraightAlpha) {
    QImage separator;
    CImageResource::Load(separator, nullptr, 146, "PNG");
    ASSERT_EQ(separator.size(), QSize(1, 38));
    // The picture is 1 by 38 and loads as ARGB32, the non-premultiplied format.
    EXPECT_EQ(separator.format(), QImage::Format_ARGB32);
    // Straight alpha: the nearly transparent bottom pixel still carries its full colour.
    EXPECT_EQ(separator.pixel(0, 0), qRgba(212, 223, 235, 255));
    EXPECT_EQ(separator.pixel(0, 37), qRgba(244, 250, 255, 4));
}

TEST_F(ImagesAndSurfaces, MemoryDCUpdateAlwaysReplacesAndFailsCleanly) {
    CMemoryDC dc;
    // A fresh CMemoryDC has no surface and a zero size.
    EXPECT_FALSE(dc.m_bValid);
    EXPECT_EQ(dc.m_size, QSize(0, 0));

    dc.Update(nullptr, QSize(40, 30));
    ASSERT_TRUE(dc.m_bValid);
    EXPECT_EQ(dc.m_size, QSize(40, 30));
    dc.FillSolidRect(QRect(0, 0, 40, 30), Qt::red);
    const qint64 first = dc.GetBitmap().cacheKey();
    // An update to the same size still makes a new surface, so the cache key changes.
    dc.Update(nullptr, QSize(40, 30));
    EXPECT_NE(dc.GetBitmap().cacheKey(), first) << "the size check is the caller's";
    // The new surface starts black rather than keeping the red fill.
    EXPECT_EQ(dc.GetBitmap().pixelColor(5, 5), QColor(Qt::black)) << "a new surface, not the old one";

    QImage target(4, 4, QImage::Format_ARGB32_Premultiplied);
    // A painter that has already ended gives Update a reference it cannot use, so the update
    // raises and the surface is marked invalid.
    QPainter ended(&target);
    ended.end();
    Raised r = Catch([&] { dc.Update(&ended, QSize(10, 10)); });
    EXPECT_EQ(r.line, 57u);
    EXPECT_EQ(static_cast<std::uint32_t>(r.hr), 0x8007000Eu);
    EXPECT_FALSE(dc.m_bValid);

    // A surface of INT_MAX by INT_MAX cannot be made. The raise leaves the surface invalid and its
    // size back at 0 by 0.
    r = Catch([&] { dc.Update(nullptr, QSize(INT_MAX, INT_MAX)); });
    EXPECT_EQ(r.line, 64u);
    EXPECT_EQ(r.file, "common/winDC");
    EXPECT_EQ(r.function, "CMemoryDC::Update");
    EXPECT_FALSE(dc.m_bValid) << "users paint nothing until a later update succeeds";
    EXPECT_EQ(dc.m_size, QSize(0, 0));

    // A 0 by 0 request succeeds and makes the surface valid again.
    dc.Update(nullptr, QSize(0, 0));
    EXPECT_TRUE(dc.m_bValid) << "an empty window still has a surface to draw into";
}

TEST_F(ImagesAndSurfaces, AutoAttachLendsAndGivesBack) {
    DrawContext dc;
    // Attaching a null handle raises from the constructor.
    const Raised r = Catch([&] { CAutoAttach<DrawContext, QPainter*> attach(dc, nullptr); });
    EXPECT_EQ(static_cast<std::uint32_t>(r.hr), 0x8007139Fu);
    EXPECT_EQ(r.line, 41u);
    EXPECT_EQ(r.file, "common/winAuto");
    EXPECT_EQ(r.function, "CAutoAttach<class CDC,struct HDC__ *>::CAutoAttach");

    QImage target(4, 4, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&target);
    {
        // Inside this scope dc reports the painter as its handle, and the destructor takes the
        // handle back off dc.
        CAutoAttach<DrawContext, QPainter*> attach(dc, &painter);
        EXPECT_EQ(dc.GetSafeHdc(), &painter);
    }
    EXPECT_EQ(dc.GetSafeHdc(), nullptr);
    EXPECT_TRUE(painter.isActive()) << "the handle is lent, never closed";
}

// A missing picture during a dialog's initialisation: one box in the system's words, and the
// dialog stays open without what it had not yet prepared.
TEST_F(ImagesAndSurfaces, MissingPictureEndsInOneStopBoxAndTheDialogGoesOn) {
    // Message boxes are captured instead of shown, so their count, text, type and caption can be
    // checked.
    MessageBoxCapture boxes;
    SkinTestDialog dlg(SKIN_LAYOUT_PLAIN, 0);
    bool prepared = false;
    dlg.onInit = [&](SkinTestDialog&) {
        QImage picture;
        // Id 8999 does not exist, so this load raises before prepared is set, and the dialog's
        // guard catches the raise.
        CImageResource::Load(picture, nullptr, 8999, "PNG");
        prepared = true;
    };
    ASSERT_TRUE(dlg.Create());
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_FALSE(prepared);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    const auto& box = boxes.Boxes()[0];
    // The box shows the code, function, file and line of the raise, then the system's text for
    // that code.
    EXPECT_EQ(box.text, "ERROR: 0x80070716 @ CImageResource::Load (common/winImage: 115)\n" +
                            SystemErrorText(static_cast<HRESULT>(0x80070716)));
    EXPECT_EQ(box.type, MB_ICONSTOP);
    EXPECT_EQ(box.caption, QCoreApplication::applicationName());
    dlg.DestroyWindow();
}

} // namespace
