// The media detector on tiny files made here: the length of a video stream from its headers, the type of
// each stream, and every file it must refuse without hanging or reading further files; and its reader
// library, which only a process that measures a file loads.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/com/class_registry.h"
#include "platform/com/com_ptr.h"
#include "platform/des/media_type.h"
#include "platform/mediadet/media_det.h"
#include "tests/platform/mediadet/media_files.h"

namespace {

// Each test gets a detector made through CoCreateInstance and the folder media-det under the
// system's temporary directory, which TearDown removes with everything in it, so every test starts
// from an empty folder.
class MediaDetTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() / "media-det";
        std::filesystem::create_directories(dir_);
        // ASSERT_EQ inside SetUp stops the test before its body runs when the detector cannot be
        // made.
        ASSERT_EQ(CoCreateInstance(CLSID_MediaDet, nullptr, CLSCTX_INPROC_SERVER, IID_IMediaDet,
                                   det_.ReleaseAndGetVoidAddress()),
                  S_OK);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::string Path(const std::string& name) const { return (dir_ / name).string(); }
    HRESULT Open(const std::string& path) {
        // Each char is copied into one wide character, which keeps the name unchanged for the
        // ASCII paths built here.
        const std::wstring wide(path.begin(), path.end());
        BStr name(wide.c_str());
        return det_->put_Filename(name.Get());
    }

    std::filesystem::path dir_;
    ComPtr<IMediaDet> det_;
};

// Expected lengths are frames divided by rateNum / rateDen frames per second: 50 at 25 gives 2.0,
// 10 at 30000 / 1001 gives 10 * 1001 / 30000, about 0.3337, and 1 at 25 gives 0.04.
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
        // Every case rewrites the same clip.y4m and opens it again, so each Open replaces the file
        // the detector held before.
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

// No stream is chosen with put_CurrentStream here, so get_StreamType reads the stream the detector
// starts on, the only one.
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

// Each of these must fail without reading further: text named as a video, an empty file, a concat
// list naming clip.y4m, a directory and a FIFO.
TEST_F(MediaDetTest, FilesThatAreNotMediaAreRefused) {
    std::ofstream(Path("notes.avi")) << "these are not frames\n";
    std::ofstream(Path("empty.mp4")).close();
    ASSERT_TRUE(media_test::WriteY4m(Path("clip.y4m"), 25));
    // A list that names another file: reading it would open that file.
    std::ofstream(Path("list.ffconcat")) << "ffconcat version 1.0\nfile clip.y4m\n";
    std::filesystem::create_directory(Path("folder.avi"));
    // A FIFO with no writer would keep a reader waiting; the loop below finishes only if Open
    // refuses it instead.
    ASSERT_EQ(::mkfifo(Path("pipe.avi").c_str(), 0600), 0);

    for (const char* name : {"notes.avi", "empty.mp4", "list.ffconcat", "folder.avi", "pipe.avi"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(Open(Path(name)), E_FAIL);
        double seconds = -1;
        // After a refused file no stream is current, so asking for a length is an invalid
        // argument, not a failure to read.
        EXPECT_EQ(det_->get_StreamLength(&seconds), E_INVALIDARG);
    }
    // A file that does not exist gives a result distinct from the E_FAIL of a file that exists but
    // is not media.
    EXPECT_EQ(Open(Path("missing.avi")), HRESULT_FROM_WIN32(2));
    EXPECT_EQ(det_->put_Filename(nullptr), E_INVALIDARG);
}

TEST_F(MediaDetTest, StreamIndexAndOutputsAreChecked) {
    ASSERT_TRUE(media_test::WriteY4m(Path("clip.y4m"), 5));
    ASSERT_EQ(Open(Path("clip.y4m")), S_OK);
    // The clip has one stream, so 0 is the only valid index and 1 and -1 are both out of range.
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
    // 75 frames at the default 25 per second give 3.0 seconds, the new file's length, not the
    // first clip's 0.2.
    EXPECT_DOUBLE_EQ(seconds, 3.0);
}

// Every file here opens and reports a video stream; only the length fails, with E_FAIL, when the
// headers give zero or a count the frames do not back.
TEST_F(MediaDetTest, ALengthOfZeroIsUnknown) {
    ASSERT_TRUE(media_test::WriteY4m(Path("no_frames.y4m"), 0));
    ASSERT_TRUE(media_test::WriteAvi(Path("finished.avi"), 50));
    ASSERT_TRUE(media_test::WriteAvi(Path("stopped.avi"), 50, false));
    ASSERT_TRUE(media_test::WriteAvi(Path("stopped_cut.avi"), 50, false));
    // Cutting the file to 300 bytes drops the later frames while the main header still promises
    // 50.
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

// The ID3 cover picture counts as a second stream, but its type must be GUID_NULL rather than
// video, so a caller looking for video skips it.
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

// The Matroska track carries no duration, so the 2.5 seconds can only come from the segment's
// information.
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

// The reader library is opened when the first file is named, from beside the program (or the module)
// that holds the detector or the folder above it. These run zt_media_probe, which measures a file in a
// process of its own, and copies of it placed in folders made here.
class MediaReaderTest : public MediaDetTest {
protected:
    struct Probe {
        std::vector<std::string> lines;
        // Stays -1 when the pipe cannot be made and no child runs.
        int status = -1;
    };

    // Runs program with the arguments; its output lines and exit status (128 + signal when killed).
    static Probe Run(const std::string& program, const std::vector<std::string>& arguments) {
        Probe probe;
        int out[2];
        if (::pipe(out) != 0) {
            return probe;
        }
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::dup2(out[1], STDOUT_FILENO);
            ::close(out[0]);
            ::close(out[1]);
            // argv[0] is the program path itself and the list ends with nullptr, as execv
            // requires.
            std::vector<char*> argv{const_cast<char*>(program.c_str())};
            for (const std::string& a : arguments) {
                argv.push_back(const_cast<char*>(a.c_str()));
            }
            argv.push_back(nullptr);
            ::alarm(60); // kept across exec: a hanging child ends
            ::execv(program.c_str(), argv.data());
            ::_exit(127);
        }
        ::close(out[1]);
        std::string text;
        char buffer[4096];
        // read returns 0 only once every copy of the write end is closed, which is why the parent
        // closed its own copy first; EINTR is retried and any other error stops reading.
        for (ssize_t got; (got = ::read(out[0], buffer, sizeof buffer)) != 0;) {
            if (got < 0 && errno != EINTR) {
                break;
            }
            // An interrupted read appends nothing and the loop tries again.
            text.append(buffer, static_cast<size_t>(got > 0 ? got : 0));
        }
        ::close(out[0]);
        int status = 0;
        // waitpid is retried when a signal interrupts it, so status always belongs to the finished
        // child.
        while (pid > 0 && ::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        // A child ended by the 60-second alarm, SIGALRM, reports 128 plus that signal's number.
        probe.status = WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
        // Output is split at each newline, and text after the last newline is dropped: "codecs
        // 0\nlength 2.000000\n" gives two lines.
        for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
            probe.lines.push_back(text.substr(start, end - start));
        }
        return probe;
    }

    // A copy of file at to, with its permission bits.
    static void Copy(const std::string& file, const std::filesystem::path& to) {
        std::filesystem::create_directories(to.parent_path());
        // overwrite_existing lets a case copy over a file already in place.
        std::filesystem::copy_file(file, to, std::filesystem::copy_options::overwrite_existing);
    }
};

// Without a file the probe prints only one line with no codec mapping; measuring the 50-frame clip
// at 25 per second prints 2.000000, and afterwards the codec libraries are mapped.
TEST_F(MediaReaderTest, OnlyAProcessThatMeasuresLoadsTheCodecLibraries) {
    ASSERT_TRUE(media_test::WriteY4m(Path("clip.y4m"), 50));
    const Probe idle = Run(ZT_MEDIA_PROBE, {});
    ASSERT_EQ(idle.status, 0);
    EXPECT_EQ(idle.lines, (std::vector<std::string>{"codecs 0"}));

    const Probe measuring = Run(ZT_MEDIA_PROBE, {Path("clip.y4m")});
    ASSERT_EQ(measuring.status, 0);
    ASSERT_EQ(measuring.lines.size(), 3u);
    EXPECT_EQ(measuring.lines[0], "codecs 0");
    EXPECT_EQ(measuring.lines[1], "length 2.000000");
    EXPECT_NE(measuring.lines[2], "codecs 0");
}

// Each case copies the probe to its own bin folder and puts the reader's name, zt_mediadet.so,
// beside it, in the folder above, or nowhere; only the real reader gives the 2.000000 length.
TEST_F(MediaReaderTest, WithoutItsReaderNoLengthIsKnown) {
    ASSERT_TRUE(media_test::WriteY4m(Path("clip.y4m"), 50));
    std::ofstream(Path("not_a_library.so")) << "not a library\n";
    const struct {
        const char* name;
        const char* beside; // what lies beside the copy of the program under the reader's name
        const char* above;  // and in the folder above it
        const char* length;
    } cases[] = {
        {"nothing", nullptr, nullptr, "length -1.000000"},
        {"not a library", "text", nullptr, "length -1.000000"},
        {"no entry point", ZT_EMPTY_MODULE, nullptr, "length -1.000000"},
        {"the reader beside", ZT_MEDIA_READER, nullptr, "length 2.000000"},
        {"the reader above", nullptr, ZT_MEDIA_READER, "length 2.000000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case has its own folder named after it, so no case can find a reader placed by
        // another.
        const std::filesystem::path root = dir_ / c.name;
        const std::filesystem::path program = root / "bin" / "probe";
        Copy(ZT_MEDIA_PROBE, program);
        // "text" stands for the plain text file written above; any other non-null value is the
        // path of a module to copy.
        const auto place = [&](const char* what, const std::filesystem::path& folder) {
            if (what != nullptr) {
                Copy(std::string(what) == "text" ? Path("not_a_library.so") : what,
                     folder / "zt_mediadet.so");
            }
        };
        place(c.beside, root / "bin");
        place(c.above, root);
        const Probe probe = Run(program.string(), {Path("clip.y4m")});
        ASSERT_EQ(probe.status, 0);
        ASSERT_EQ(probe.lines.size(), 3u);
        EXPECT_EQ(probe.lines[1], c.length);
        // When no length is known, the codec libraries must still be unmapped after the attempt.
        if (std::string(c.length) == "length -1.000000") {
            EXPECT_EQ(probe.lines[2], "codecs 0");
        }
    }

    // A program reached through a link finds the reader from where the program really is.
    const std::filesystem::path link = dir_ / "link" / "probe";
    // The link's folder holds no reader, so the length is found only through the directory the
    // link points to.
    std::filesystem::create_directories(link.parent_path());
    std::filesystem::create_symlink(ZT_MEDIA_PROBE, link);
    const Probe linked = Run(link.string(), {Path("clip.y4m")});
    ASSERT_EQ(linked.status, 0);
    ASSERT_EQ(linked.lines.size(), 3u);
    EXPECT_EQ(linked.lines[1], "length 2.000000");
}

} // namespace
