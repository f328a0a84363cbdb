// The media detector on tiny files made here: the length of a video stream from its headers, the type of
// each stream, and every file it must refuse without hanging or reading further files.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/com/class_registry.h"
#include "platform/com/com_ptr.h"
#include "platform/des/media_type.h"
#include "platform/mediadet/media_det.h"
#include "tests/platform/mediadet/media_files.h"

namespace {

class MediaDetTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() / "media-det";
        std::filesystem::create_directories(dir_);
        ASSERT_EQ(CoCreateInstance(CLSID_MediaDet, nullptr, CLSCTX_INPROC_SERVER, IID_IMediaDet,
                                   det_.ReleaseAndGetVoidAddress()),
                  S_OK);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::string Path(const std::string& name) const { return (dir_ / name).string(); }
    HRESULT Open(const std::string& path) {
        const std::wstring wide(path.begin(), path.end());
        BStr name(wide.c_str());
        return det_->put_Filename(name.Get());
    }

    std::filesystem::path dir_;
    ComPtr<IMediaDet> det_;
};

TEST_F(MediaDetTest, VideoLengthComesFromTheHeaders) {
    struct Case {
        int frames, rateNum, rateDen;
        double seconds;
    } const cases[] = {
        {50, 25, 1, 2.0},
        {10, 30000, 1001, 10 * 1001 / 30000.0},
        {1, 25, 1, 0.04},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frames);
        ASSERT_TRUE(media_test::WriteY4m(Path("clip.y4m"), c.frames, c.rateNum, c.rateDen));
        ASSERT_EQ(Open(Path("clip.y4m")), S_OK);
        LONG streams = 0;
        ASSERT_EQ(det_->get_OutputStreams(&streams), S_OK);
        ASSERT_EQ(streams, 1);
        ASSERT_EQ(det_->put_CurrentStream(0), S_OK);
        GUID type{};
        ASSERT_EQ(det_->get_StreamType(&type), S_OK);
        EXPECT_EQ(type, MEDIATYPE_Video);
        double seconds = -1;
        ASSERT_EQ(det_->get_StreamLength(&seconds), S_OK);
        EXPECT_NEAR(seconds, c.seconds, 1e-9);
    }
}

TEST_F(MediaDetTest, SoundOnlyFileHasNoVideoStream) {
    ASSERT_TRUE(media_test::WriteWav(Path("sound.wav"), 0.5));
    ASSERT_EQ(Open(Path("sound.wav")), S_OK);
    LONG streams = 0;
    ASSERT_EQ(det_->get_OutputStreams(&streams), S_OK);
    ASSERT_EQ(streams, 1);
    GUID type{};
    ASSERT_EQ(det_->get_StreamType(&type), S_OK);
    EXPECT_EQ(type, MEDIATYPE_Audio);
}

TEST_F(MediaDetTest, FilesThatAreNotMediaAreRefused) {
    std::ofstream(Path("notes.avi")) << "these are not frames\n";
    std::ofstream(Path("empty.mp4")).close();
    ASSERT_TRUE(media_test::WriteY4m(Path("clip.y4m"), 25));
    // A list that names another file: reading it would open that file.
    std::ofstream(Path("list.ffconcat")) << "ffconcat version 1.0\nfile clip.y4m\n";
    std::filesystem::create_directory(Path("folder.avi"));
    ASSERT_EQ(::mkfifo(Path("pipe.avi").c_str(), 0600), 0);

    for (const char* name : {"notes.avi", "empty.mp4", "list.ffconcat", "folder.avi", "pipe.avi"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(Open(Path(name)), E_FAIL);
        double seconds = -1;
        EXPECT_EQ(det_->get_StreamLength(&seconds), E_INVALIDARG);
    }
    EXPECT_EQ(Open(Path("missing.avi")), HRESULT_FROM_WIN32(2));
    EXPECT_EQ(det_->put_Filename(nullptr), E_INVALIDARG);
}

TEST_F(MediaDetTest, StreamIndexAndOutputsAreChecked) {
    ASSERT_TRUE(media_test::WriteY4m(Path("clip.y4m"), 5));
    ASSERT_EQ(Open(Path("clip.y4m")), S_OK);
    EXPECT_EQ(det_->put_CurrentStream(1), E_INVALIDARG);
    EXPECT_EQ(det_->put_CurrentStream(-1), E_INVALIDARG);
    EXPECT_EQ(det_->get_StreamLength(nullptr), E_POINTER);
    EXPECT_EQ(det_->get_StreamType(nullptr), E_POINTER);
    EXPECT_EQ(det_->get_OutputStreams(nullptr), E_POINTER);
    // A second file replaces the first.
    ASSERT_TRUE(media_test::WriteY4m(Path("longer.y4m"), 75));
    ASSERT_EQ(Open(Path("longer.y4m")), S_OK);
    double seconds = 0;
    ASSERT_EQ(det_->get_StreamLength(&seconds), S_OK);
    EXPECT_DOUBLE_EQ(seconds, 3.0);
}

TEST_F(MediaDetTest, ALengthOfZeroIsUnknown) {
    ASSERT_TRUE(media_test::WriteY4m(Path("no_frames.y4m"), 0));
    ASSERT_TRUE(media_test::WriteAvi(Path("finished.avi"), 50));
    ASSERT_TRUE(media_test::WriteAvi(Path("stopped.avi"), 50, false));
    ASSERT_TRUE(media_test::WriteAvi(Path("stopped_cut.avi"), 50, false));
    std::filesystem::resize_file(Path("stopped_cut.avi"), 300);
    const struct {
        const char* name;
        HRESULT result;
        double seconds;
    } cases[] = {
        {"finished.avi", S_OK, 2.0},
        {"no_frames.y4m", E_FAIL, 0},
        {"stopped.avi", E_FAIL, 0},
        {"stopped_cut.avi", E_FAIL, 0}, // its headers promise 50 frames, 3 are there
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(Open(Path(c.name)), S_OK);
        GUID type{};
        ASSERT_EQ(det_->get_StreamType(&type), S_OK);
        EXPECT_EQ(type, MEDIATYPE_Video);
        double seconds = -1;
        EXPECT_EQ(det_->get_StreamLength(&seconds), c.result);
        if (c.result == S_OK) {
            EXPECT_DOUBLE_EQ(seconds, c.seconds);
        }
    }
}

TEST_F(MediaDetTest, CoverPictureOfASoundFileIsNotVideo) {
    ASSERT_TRUE(media_test::WriteWav(Path("song.wav"), 0.5, true));
    ASSERT_EQ(Open(Path("song.wav")), S_OK);
    LONG streams = 0;
    ASSERT_EQ(det_->get_OutputStreams(&streams), S_OK);
    ASSERT_EQ(streams, 2) << "the sound and the picture";
    GUID types[2]{};
    for (LONG i = 0; i < streams; ++i) {
        ASSERT_EQ(det_->put_CurrentStream(i), S_OK);
        ASSERT_EQ(det_->get_StreamType(&types[i]), S_OK);
    }
    EXPECT_EQ(types[0], MEDIATYPE_Audio);
    EXPECT_EQ(types[1], GUID_NULL);
}

TEST_F(MediaDetTest, StreamWithoutItsOwnLengthTakesTheContainers) {
    ASSERT_TRUE(media_test::WriteMatroska(Path("clip.mkv"), 2.5));
    ASSERT_EQ(Open(Path("clip.mkv")), S_OK);
    LONG streams = 0;
    ASSERT_EQ(det_->get_OutputStreams(&streams), S_OK);
    ASSERT_EQ(streams, 1);
    GUID type{};
    ASSERT_EQ(det_->get_StreamType(&type), S_OK);
    EXPECT_EQ(type, MEDIATYPE_Video);
    double seconds = -1;
    ASSERT_EQ(det_->get_StreamLength(&seconds), S_OK);
    EXPECT_DOUBLE_EQ(seconds, 2.5);
}

} // namespace
