/*
 * Tests for the Zim reader. Each test builds a file from the writer helpers, writes it into a
 * folder of its own, and checks what ReadZimDuration and ZimReader::Load make of it. Both calls
 * are held to the same outcomes: -1 or a null movie for any header, count, length, nesting depth
 * or cut that the file cannot back. Element pictures are PNGs in a folder named after the Zim
 * file. Markers spelled in their first pixels turn an element into a video kind, and only when the
 * reader is asked for pictures.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "effects/zim_reader.h"
#include "tests/effects/zim_file_writer.h"
#include "tests/platform/imaging/picture_files.h"
#include "tests/support/xml_test_support.h"

using namespace zim_test;

namespace {

// A root span with a NaN end must give -1, not a NaN duration.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// A span from minus infinity is rejected as well, rather than giving an infinite duration.
constexpr double kInf = std::numeric_limits<double>::infinity();

// A folder of its own for each test, holding the Zim files it writes.
class ZimFiles : public ::testing::Test {
protected:
    // The folder is named after the running test, so the files of one test never meet those of
    // another; names are appended to it directly below.
    void SetUp() override {
        folder = ztest::MakeFolder(std::string("zim-") +
                                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
    }
    // The reader takes wide strings, so folder and file names are widened before each call.
    std::wstring Folder() const { return ztest::Wide(folder); }
    // Writes the file and answers its duration.
    float Duration(const Bytes& bytes, const std::string& name = "anim.zim") {
        // The file is written before each read, so a test may reuse one name for many cases; each
        // write truncates what was there.
        WriteFile(folder + name, bytes);
        return ReadZimDuration(Folder(), ztest::Wide(name));
    }
    // With pictures false the reader loads no element pictures, so images stays empty and every
    // element keeps kZimNoKind.
    std::unique_ptr<ZimMovie> Load(const Bytes& bytes, const std::string& name = "anim.zim",
                                   bool pictures = true) {
        WriteFile(folder + name, bytes);
        ZimReader reader(pictures);
        return reader.Load(Folder(), ztest::Wide(name));
    }
    // Writes an element picture of width x height ARGB pixels into the picture folder of the file name.
    void Picture(const std::string& pictureFolder, int32_t id, int width, int height,
                 const std::vector<uint32_t>& argb) {
        // create_directories does nothing if the folder exists, so several pictures can go into
        // one folder.
        std::filesystem::create_directories(folder + pictureFolder);
        // The picture is named after the element id, so id -2 becomes "-2.png".
        ASSERT_TRUE(imaging_test::WriteArgbPng(folder + pictureFolder + "/" + std::to_string(id) + ".png",
                                               width, height, argb));
    }

    std::string folder;
};

// Block id 1 holds the root track; the default span 0 to 4.5 gives a duration of 4.5.
Bytes Root(double begin = 0.0, double end = 4.5) {
    return Block(1, Track(begin, end));
}

// Duration is root end minus begin as a float. The later root gives 3.0 - 1.0 = 2.0, and a
// reversed span gives 1.5 - 2.0 = -0.5 instead of a failure. Every malformed or foreign file gives
// -1. "The magic alone" is the four little-endian bytes of Header's default magic without its
// length word. -1e300 to 1e300 spans 2e300, which no float holds.
TEST_F(ZimFiles, DurationIsTheRootSpan) {
    struct Case {
        const char* what;
        Bytes file;
        float duration;
    } cases[] = {
        {"one root", File({Root()}), 4.5f},
        {"an unknown block first", File({Block(9, Bytes(10, 0xEE)), Root()}), 4.5f},
        {"a later root replaces the first", File({Root(), Block(1, Track(1.0, 3.0))}), 2.0f},
        {"the root's length field is not used", File({Block(1, Track(0.0, 4.5), 0u)}), 4.5f},
        {"colour, unused and symbol blocks",
         File({Block(6, {1, 2, 3, 4}), Block(7, {0, 0}), Block(5, Symbol(3, {{7, 0.0}})), Root()}), 4.5f},
        {"an empty unknown block", File({Root(), Block(200, {})}), 4.5f},
        {"a span that ends before it begins", File({Root(2.0, 1.5)}), -0.5f},
        {"no root track", File({Block(6, {1, 2, 3, 4})}), -1.0f},
        {"only the header", Header(), -1.0f},
        {"the magic alone", Bytes{0x0B, 0xB0, 0xBE, 0xBA}, -1.0f},
        {"another magic", Join({Header(0xBABEB00C), Root()}), -1.0f},
        {"an XML file",
         Bytes{'<', '?', 'x', 'm', 'l', ' ', 'v', 'e', 'r', 's', 'i', 'o', 'n', '=', '"', '1', '"'}, -1.0f},
        {"an empty file", {}, -1.0f},
        {"a span that is not a number", File({Root(0.0, kNaN)}), -1.0f},
        {"an endless span", File({Root(-kInf, 0.0)}), -1.0f},
        {"a span beyond float", File({Root(-1e300, 1e300)}), -1.0f},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Duration(c.file), c.duration) << c.what;
    }
    // A file that does not exist gives -1 as well.
    EXPECT_EQ(ReadZimDuration(Folder(), L"missing.zim"), -1.0f);
}

TEST_F(ZimFiles, OnlyRegularFilesAreRead) {
    // A directory that carries the .zim name gives -1.
    std::filesystem::create_directories(folder + "folder.zim");
    EXPECT_EQ(ReadZimDuration(Folder(), L"folder.zim"), -1.0f);
    // Opening a FIFO with no writer could block, so the case expects the reader to give up without
    // hanging.
    ASSERT_EQ(mkfifo((folder + "pipe.zim").c_str(), 0600), 0);
    EXPECT_EQ(ReadZimDuration(Folder(), L"pipe.zim"), -1.0f)
        << "a FIFO without a writer neither hangs nor reads";
    // A picture that is a FIFO is no picture either.
    std::filesystem::create_directories(folder + "anim");
    // The picture folder of anim.zim is "anim", so element 7 would look for anim/7.png, which is a
    // FIFO here.
    ASSERT_EQ(mkfifo((folder + "anim/7.png").c_str(), 0600), 0);
    std::unique_ptr<ZimMovie> movie = Load(File({Block(5, Symbol(1, {{7, 0.0}}))}));
    ASSERT_TRUE(movie);
    EXPECT_TRUE(movie->images.empty());
    EXPECT_EQ(movie->symbols.at(1).elements.at(0).kind, kZimNoKind);
}

TEST_F(ZimFiles, TheWholeStructureIsLoaded) {
    const Bytes first =
        Keyframe(0.5, 11,
                 Join({SubRecord(3, Matrix(2, 3, 0.25, -0.25, 10, 20)), SubRecord(8, {9, 9, 9, 9, 9}),
                       SubRecord(4, ColorTransform({0.5f, 1, 1, 0.75f}, {-10, 0, 5, 255}))}),
                 true, false);
    // Time 8 + symbol 4 + two flag bytes 2 = 14 bytes; the record's length field covers just
    // these.
    const Bytes second = Keyframe(1.5, 12, {}, false, true); // a body of 14 bytes: the fixed fields alone
    // The child's matrix sub-record says length 0 but carries 48 bytes (six doubles), and the test
    // expects those 48 bytes to be read.
    const Bytes child =
        Track(1.0, 2.0, {Keyframe(1.25, 13, SubRecord(3, Matrix(1, 1, 0, 0, 5, 6), 0))}, {}, 1);
    // Two symbol blocks share id 3 and two colour blocks follow the root. The file thus checks
    // which duplicate wins: the first symbol and the last colour.
    const Bytes file =
        File({Block(6, {0x11, 0x22, 0x33, 0x44}), Block(5, Symbol(3, {{7, 1.5}, {8, 2.5}})),
              Block(1, Track(0.0, 4.5, {first, second}, {child}, 0)), Block(5, Symbol(3, {{9, 0.0}})),
              Block(5, Symbol(4, {})), Block(7, {1, 2}), Block(6, {0xAA, 0xBB, 0xCC, 0xDD})});
    std::unique_ptr<ZimMovie> movie = Load(file);
    ASSERT_TRUE(movie);
    ASSERT_TRUE(movie->root);
    const ZimTrack& root = *movie->root;
    EXPECT_EQ(root.begin, 0.0);
    EXPECT_EQ(root.end, 4.5);
    ASSERT_EQ(root.keyframes.size(), 2u);

    const ZimKeyframe& k0 = root.keyframes[0];
    // The keyframe's own Kind answers 2; the qualified call reaches ZimRecord's Kind, which
    // answers 0.
    EXPECT_EQ(k0.Kind(), 2);
    EXPECT_EQ(k0.ZimRecord::Kind(), 0);
    EXPECT_EQ(k0.time, 0.5);
    EXPECT_EQ(k0.symbolId, 11);
    EXPECT_TRUE(k0.interpolate);
    EXPECT_FALSE(k0.isLast);
    ASSERT_TRUE(k0.matrix.has_value());
    // The fields follow the order the writer puts them in: sx, sy, r0, r1, tx, ty.
    EXPECT_EQ(k0.matrix->scaleX, 2);
    EXPECT_EQ(k0.matrix->scaleY, 3);
    EXPECT_EQ(k0.matrix->rotateSkew0, 0.25);
    EXPECT_EQ(k0.matrix->rotateSkew1, -0.25);
    EXPECT_EQ(k0.matrix->translateX, 10);
    EXPECT_EQ(k0.matrix->translateY, 20);
    ASSERT_TRUE(k0.hasColorTransform);
    // The transform holds four float multipliers, then four int addends, in the order
    // ColorTransform writes them.
    EXPECT_EQ(k0.colorTransform.multipliers[0], 0.5f);
    EXPECT_EQ(k0.colorTransform.multipliers[3], 0.75f);
    EXPECT_EQ(k0.colorTransform.addends[0], -10);
    EXPECT_EQ(k0.colorTransform.addends[3], 255);

    // The next keyframe starts right after the body of the one before.
    const ZimKeyframe& k1 = root.keyframes[1];
    EXPECT_EQ(k1.time, 1.5);
    EXPECT_EQ(k1.symbolId, 12);
    EXPECT_FALSE(k1.interpolate);
    EXPECT_TRUE(k1.isLast);
    EXPECT_FALSE(k1.matrix.has_value());
    EXPECT_FALSE(k1.hasColorTransform);

    ASSERT_EQ(root.children.size(), 1u);
    const ZimTrack& c = root.children[0];
    // The depth written by the child Track call comes back as the track's depth.
    EXPECT_EQ(c.depth, 1);
    EXPECT_EQ(c.begin, 1.0);
    EXPECT_EQ(c.end, 2.0);
    ASSERT_EQ(c.keyframes.size(), 1u);
    ASSERT_TRUE(c.keyframes[0].matrix.has_value())
        << "a matrix is read by its size, whatever its length says";
    EXPECT_EQ(c.keyframes[0].matrix->translateY, 6);

    // The first symbol of an id stays; the last colour counts, its first byte the most significant.
    ASSERT_EQ(movie->symbols.size(), 2u);
    // The bounds are the four values the Symbol writer always puts: -1, -2, 3, 4.
    const ZimSymbol& s = movie->symbols.at(3);
    EXPECT_EQ(s.bounds[0], -1.0);
    EXPECT_EQ(s.bounds[3], 4.0);
    ASSERT_EQ(s.elements.size(), 2u);
    EXPECT_EQ(s.elements[0].id, 7);
    EXPECT_EQ(s.elements[0].matrix.translateX, 1.5);
    EXPECT_EQ(s.elements[1].id, 8);
    EXPECT_EQ(s.elements[1].matrix.translateX, 2.5);
    EXPECT_EQ(s.elements[1].kind, kZimNoKind) << "no picture, no kind";
    EXPECT_TRUE(movie->symbols.at(4).elements.empty());
    // The colour block's bytes AA BB CC DD are read with the first byte most significant, unlike
    // the little-endian fields elsewhere.
    EXPECT_EQ(movie->colour, 0xAABBCCDDu);
    EXPECT_TRUE(movie->images.empty());
}

// Each case keyframe is followed by a keyframe of symbol 99 and a colour block 0,0,0,7. If the
// reader stepped past the first keyframe by a wrong amount, the symbol id or the colour would come
// out different.
TEST_F(ZimFiles, KeyframeBodiesAreReadByStructure) {
    struct Case {
        const char* what;
        Bytes keyframe;
        bool matrix, colour;
    } cases[] = {
        {"a body of the fixed fields", Keyframe(1, 2), false, false},
        {"a body length short of the fixed fields", Keyframe(1, 2, {}, false, false, 0), false, false},
        {"a matrix whose length says nothing", Keyframe(1, 2, SubRecord(3, Matrix(1, 1, 0, 0, 0, 0), -5)),
         true, false},
        {"a colour transform", Keyframe(1, 2, SubRecord(4, ColorTransform({1, 1, 1, 1}, {0, 0, 0, 0}), 0)),
         false, true},
        {"empty records of other ids", Keyframe(1, 2, Join({SubRecord(8, {}), SubRecord(-1, {})})), false,
         false},
        {"a matrix beside other records",
         Keyframe(
             1, 2,
             Join({SubRecord(8, Bytes(3, 0)), SubRecord(3, Matrix(1, 1, 0, 0, 0, 0)), SubRecord(9, {1})})),
         true, false},
    };
    // Each case is a fresh file in the same name, and every check carries the case name.
    for (const Case& c : cases) {
        std::unique_ptr<ZimMovie> movie =
            Load(File({Block(1, Track(0.0, 4.5, {c.keyframe, Keyframe(3.0, 99)})), Block(6, {0, 0, 0, 7})}));
        ASSERT_TRUE(movie) << c.what;
        ASSERT_EQ(movie->root->keyframes.size(), 2u) << c.what;
        EXPECT_EQ(movie->root->keyframes[0].matrix.has_value(), c.matrix) << c.what;
        EXPECT_EQ(movie->root->keyframes[0].hasColorTransform, c.colour) << c.what;
        EXPECT_EQ(movie->root->keyframes[1].symbolId, 99) << c.what;
        EXPECT_EQ(movie->colour, 7u) << c.what;
    }
}

// Every case must fail in both Load and Duration. "One keyframe more" claims 3 keyframes over 2.
// Body length 18 = 14 fixed + 4, too little for an 8-byte sub-record header. The cut root says 28
// bytes, which is 4+8+8+4+4 for a track without lists, but brings only 4.
TEST_F(ZimFiles, CountsAndLengthsThatTheFileCannotHoldRejectIt) {
    const int32_t kHuge = std::numeric_limits<int32_t>::max();
    const Bytes kf = Keyframe(1, 2);
    struct Case {
        const char* what;
        Bytes file;
    } cases[] = {
        {"negative keyframe count", File({Block(1, Track(0, 4.5, {}, {}, 0, -1))})},
        {"huge keyframe count", File({Block(1, Track(0, 4.5, {kf}, {}, 0, kHuge))})},
        {"one keyframe more than there are", File({Block(1, Track(0, 4.5, {kf, kf}, {}, 0, 3))})},
        {"negative child count", File({Block(1, Track(0, 4.5, {}, {}, 0, 0, -1))})},
        {"huge child count", File({Block(1, Track(0, 4.5, {}, {Track(0, 1)}, 0, 0, kHuge))})},
        {"negative element count", File({Root(), Block(5, Symbol(1, {}, -1))})},
        {"huge element count", File({Root(), Block(5, Symbol(1, {{1, 0}}, kHuge))})},
        {"negative keyframe body length",
         File({Block(1, Track(0, 4.5, {Keyframe(1, 2, {}, false, false, -1)}))})},
        {"keyframe body beyond the file",
         File({Block(1, Track(0, 4.5, {Keyframe(1, 2, {}, false, false, 400)}))})},
        {"sub-record of negative length",
         File({Block(1, Track(0, 4.5, {Keyframe(1, 2, SubRecord(8, Bytes(8, 0), -8))}))})},
        {"sub-record beyond its keyframe",
         File({Block(1, Track(0, 4.5, {Keyframe(1, 2, SubRecord(8, Bytes(8, 0), 9)), kf}))})},
        {"sub-record header beyond its keyframe",
         File({Block(1, Track(0, 4.5, {Keyframe(1, 2, SubRecord(8, {}), false, false, 18), kf}))})},
        {"unknown block beyond the file", File({Root(), Block(9, Bytes(4, 0), 0xFFFFFFFFu)})},
        {"a block header cut short", Join({File({Root()}), Bytes{9, 0, 0}})},
        {"a root track cut short", Join({Header(), Bytes{1, 0, 0, 0, 28, 0, 0, 0, 0, 0, 0, 0}})},
        {"nesting one level too deep", File({Block(1, NestedTracks(ZimReader::kMaxTrackNesting + 1))})},
        {"nesting far too deep", File({Block(1, NestedTracks(100000))})},
    };
    // Load and Duration must agree on what a broken file is.
    for (const Case& c : cases) {
        EXPECT_FALSE(Load(c.file)) << c.what;
        EXPECT_EQ(Duration(c.file), -1.0f) << c.what;
    }
    // Exactly kMaxTrackNesting levels still loads, so the limit sits between this and the case one
    // level deeper; the span 0 to 2 gives 2.
    EXPECT_EQ(Duration(File({Block(1, NestedTracks(ZimReader::kMaxTrackNesting, 0, 2))})), 2.0f);
}

// Every prefix of a full file is read, from 0 bytes to the whole. Only a cut at a block boundary
// after the root yields 4.5. A cut inside any block, even one after the root, yields -1, and so
// does one before the root exists.
TEST_F(ZimFiles, EveryTruncationEndsWithAValue) {
    const Bytes root =
        Block(1, Track(0.0, 4.5,
                       {Keyframe(0.5, 1,
                                 Join({SubRecord(3, Matrix(1, 1, 0, 0, 0, 0)), SubRecord(8, {1, 2, 3}),
                                       SubRecord(4, ColorTransform({1, 1, 1, 1}, {0, 0, 0, 0}))}))},
                       {Track(1.0, 2.0, {Keyframe(1.0, 2)})}));
    const std::vector<Bytes> blocks = {Block(9, Bytes(10, 0)), root, Block(5, Symbol(3, {{7, 0}, {8, 0}})),
                                       Block(6, {1, 2, 3, 4}), Block(7, {0, 0})};
    Bytes file = Header();
    std::set<size_t> complete; // lengths at which a file with its root ends
    for (const Bytes& b : blocks) {
        Append(file, b);
        // The first block is the unknown one, before the root, so the end of it is no complete
        // length; the address comparison picks it out.
        if (&b != &blocks.front()) {
            complete.insert(file.size());
        }
    }
    for (size_t length = 0; length <= file.size(); ++length) {
        // The prefix is the first length bytes of the file, 0 giving an empty file.
        const Bytes prefix(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(length));
        EXPECT_EQ(Duration(prefix), complete.count(length) != 0 ? 4.5f : -1.0f) << "cut at " << length;
    }
}

// A marker is spelled in the red, green and blue bytes of the first eight pixels (24 bytes) and
// must end in a 0 byte. "VIDEO - A" is 9 letters plus that 0 byte. Letter case counts, alpha does
// not, and seven pixels are too few.
TEST(ClassifyElementImage, MarkersSpelledInTheFirstPixels) {
    struct Case {
        const char* what;
        std::vector<uint32_t> pixels;
        int kind;
    } cases[] = {
        {"video A", Spelling("VIDEO - A"), kZimVideoA},
        {"video B", Spelling("VIDEO - B"), kZimVideoB},
        {"masked video A", Spelling("MASKED-VIDEO-A"), kZimMaskedVideoA},
        {"masked video B", Spelling("MASKED-VIDEO-B"), kZimMaskedVideoB},
        {"alpha plays no part", Spelling("VIDEO - B", 0x10), kZimVideoB},
        {"a marker without its 0 byte", Spelling("VIDEO - Ax"), kZimPlainPicture},
        {"what follows the 0 byte does not count", Spelling(std::string("VIDEO - A\0junk", 14)), kZimVideoA},
        {"letter case counts", Spelling("Video - A"), kZimPlainPicture},
        {"a plain picture", std::vector<uint32_t>(8, 0xFF808080), kZimPlainPicture},
        {"all black", std::vector<uint32_t>(8, 0), kZimPlainPicture},
        {"fewer than eight pixels", Spelling("VIDEO - A", 0xFF, 7), kZimPlainPicture},
        {"no pixels", {}, kZimPlainPicture},
    };
    for (const Case& c : cases) {
        // The pixels form one row, so width and stride equal the pixel count and height is 1.
        ZimImage image;
        image.buffer = c.pixels;
        image.width = image.stride = static_cast<int32_t>(c.pixels.size());
        image.height = 1;
        EXPECT_EQ(ClassifyElementImage(image), c.kind) << c.what;
    }
}

// The folder name is the file name without its last extension: "intro.v2.zim" gives "intro.v2" and
// "intro." gives "intro".
TEST_F(ZimFiles, ElementPicturesLieInAFolderNamedAfterTheFile) {
    struct Case {
        const char* file;
        const char* pictures;
    } cases[] = {{"intro.zim", "intro"}, {"intro.v2.zim", "intro.v2"}, {"intro.", "intro"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // Two cases share the "intro" folder, so it is cleared before and after each case to leave
        // only that case's pictures.
        std::filesystem::remove_all(folder + c.pictures);
        Picture(c.pictures, 7, 4, 3, std::vector<uint32_t>(12, 0xFF102030));
        Picture(c.pictures, -2, 2, 1, {0xFF000000, 0x00FFFFFF});
        // Ids 7, -2, 5, 7: two pictures exist, so images holds 2. Element 5 has none, and both
        // elements 7 use the same picture.
        const Bytes file = File({Root(), Block(5, Symbol(1, {{7, 0}, {-2, 0}, {5, 0}, {7, 1}}))});
        std::unique_ptr<ZimMovie> movie = Load(file, c.file);
        ASSERT_TRUE(movie);
        ASSERT_EQ(movie->images.size(), 2u);
        const ZimImage& seven = movie->images.at(7);
        EXPECT_EQ(seven.width, 4);
        EXPECT_EQ(seven.height, 3);
        EXPECT_EQ(seven.stride, 4);
        EXPECT_EQ(seven.buffer, std::vector<uint32_t>(12, 0xFF102030));
        // Drawn over transparent black: a fully transparent pixel stays 0.
        EXPECT_EQ(movie->images.at(-2).buffer, (std::vector<uint32_t>{0xFF000000, 0}));
        const std::vector<ZimElement>& elements = movie->symbols.at(1).elements;
        EXPECT_EQ(elements[0].kind, kZimPlainPicture);
        EXPECT_EQ(elements[1].kind, kZimPlainPicture);
        EXPECT_EQ(elements[2].kind, kZimNoKind) << "element 5 has no picture";
        EXPECT_EQ(elements[3].kind, kZimPlainPicture) << "an id that comes again shares the picture";
        std::filesystem::remove_all(folder + c.pictures);
    }
}

// Unlike ClassifyElementImage alone, a loaded picture is drawn over transparent black first, so a
// marker with alpha 0 becomes zero bytes and spells nothing. Eight pixels may lie over two rows, 4
// by 2.
TEST_F(ZimFiles, PlaceholderPicturesMarkVideoElements) {
    struct Case {
        const char* what;
        int width, height;
        std::vector<uint32_t> pixels;
        int kind;
    } cases[] = {
        {"video A in the top row", 8, 1, Spelling("VIDEO - A"), kZimVideoA},
        {"masked video B over two rows", 4, 2, Spelling("MASKED-VIDEO-B"), kZimMaskedVideoB},
        {"a marker without its 0 byte", 8, 1, Spelling("VIDEO - A!"), kZimPlainPicture},
        {"a transparent marker draws nothing", 8, 1, Spelling("VIDEO - A", 0), kZimPlainPicture},
        {"too small to spell", 7, 1, Spelling("VIDEO - A", 0xFF, 7), kZimPlainPicture},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case overwrites anim/3.png, so the reader sees only this case's picture.
        Picture("anim", 3, c.width, c.height, c.pixels);
        ZimReader reader;
        WriteFile(folder + "anim.zim", File({Root(), Block(5, Symbol(1, {{3, 0}}))}));
        std::unique_ptr<ZimMovie> movie = reader.Load(Folder(), L"anim.zim");
        ASSERT_TRUE(movie);
        EXPECT_EQ(movie->symbols.at(1).elements.at(0).kind, c.kind);
        // HasVideoElements answers true only when a loaded element got a video kind.
        EXPECT_EQ(reader.HasVideoElements(), c.kind != kZimPlainPicture);
        // The same file without pictures: the same movie otherwise, and the same duration.
        ZimReader plain(false);
        std::unique_ptr<ZimMovie> bare = plain.Load(Folder(), L"anim.zim");
        ASSERT_TRUE(bare);
        EXPECT_TRUE(bare->images.empty());
        EXPECT_EQ(bare->symbols.at(1).elements.at(0).kind, kZimNoKind);
        EXPECT_FALSE(plain.HasVideoElements());
        // The duration read alone equals the loaded root span cast to float.
        EXPECT_EQ(ReadZimDuration(Folder(), L"anim.zim"),
                  static_cast<float>(movie->root->end - movie->root->begin));
    }
}

TEST_F(ZimFiles, PicturesThatDoNotDecodeAreNoPictures) {
    // A directory named 4.png, a PNG signature followed by two zero bytes, and an empty file: none
    // decodes, so images stays empty and every element keeps kZimNoKind.
    std::filesystem::create_directories(folder + "anim/4.png");
    imaging_test::WriteBytes(folder + "anim/5.png", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0});
    imaging_test::WriteBytes(folder + "anim/6.png", {});
    std::unique_ptr<ZimMovie> movie = Load(File({Root(), Block(5, Symbol(1, {{4, 0}, {5, 0}, {6, 0}}))}));
    ASSERT_TRUE(movie);
    EXPECT_TRUE(movie->images.empty());
    for (const ZimElement& e : movie->symbols.at(1).elements) {
        EXPECT_EQ(e.kind, kZimNoKind) << e.id;
    }
}

} // namespace
