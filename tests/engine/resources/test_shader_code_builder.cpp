/*
 * Tests ShaderCodeBuilder's include expansion, define insertion and text replacement against small
 * shader files written to a temporary tree. The fixture saves the global shader directory list,
 * points it at root/app and then root/engine, and restores the saved list in TearDown so later
 * tests see it unchanged. The expected outputs show that each include line is replaced by the
 * included text plus a newline. A repeated include or a self-include leaves an empty line, and a
 * missing file leaves an #error line.
 */
#include "engine/src/core/FileUtil.h"
#include "engine/src/resources/ShaderCodeBuilder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>

namespace ilx {
namespace {

namespace fs = std::filesystem;

// Restarting the search at at + 1 counts overlapping matches too.
std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

class ShaderCodeBuilderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The random seed and test name keep concurrent runs and different tests in separate
        // folders.
        root = fs::temp_directory_path() / ("ilx_shader_test_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        fs::create_directories(root / "app" / "lib");
        fs::create_directories(root / "engine");
        savedDirectories = shaderDirectories();
        // The order matters: angle-bracket includes are searched in this list order, so app
        // shadows engine.
        setShaderDirectories({root / "app", root / "engine"});
    }
    void TearDown() override {
        setShaderDirectories(savedDirectories);
        fs::remove_all(root);
    }
    void write(const fs::path& relative, const std::string& text) { writeTextFile(root / relative, text); }

    fs::path root;
    std::vector<fs::path> savedDirectories;
};

TEST_F(ShaderCodeBuilderTest, DoubleSelfAndMissingIncludes) {
    write("app/lib/Common.glsl", "float common() { return 1.0; }\n");
    write("app/Main.frag",
          "#version 450\n"
          "#include \"lib/Common.glsl\"\n"
          "#  include   \"lib/Common.glsl\"\n"
          "#include \"Main.frag\"\n"
          "#include \"lib/Missing.glsl\"\n"
          "void main() {}\n");
    const std::string out = ShaderCodeBuilder{}.build("Main.frag");
    // Common.glsl's own trailing newline plus the directive's line end gives "}\n\n". The repeated
    // include, spaced out as it is, and the self-include each become an empty line, and the
    // missing file becomes an #error naming it.
    EXPECT_EQ(out, "#version 450\n"
                   "float common() { return 1.0; }\n\n"
                   "\n"
                   "\n"
                   "#error \"lib/Missing.glsl\" not found!\n"
                   "void main() {}\n");
}

TEST_F(ShaderCodeBuilderTest, NestedIncludesResolveAgainstTheirOwnFolderAndBracketsAgainstTheList) {
    // "<Shared.glsl>" exists in both folders: the application's wins.
    write("app/Shared.glsl", "// app shared\n");
    write("engine/Shared.glsl", "// engine shared\n");
    write("engine/EngineOnly.glsl", "// engine only\n#include <Shared.glsl>\n");
    write("app/lib/Inner.glsl", "// inner\n");
    write("app/lib/Outer.glsl", "#include \"Inner.glsl\"\n");
    write("engine/Top.vert", "#include \"EngineOnly.glsl\"\n#include <lib/Outer.glsl>\n");
    const std::string out = ShaderCodeBuilder{}.build("Top.vert");
    // Trace: EngineOnly is found next to Top in engine. Its <Shared.glsl> takes app's copy.
    // <lib/Outer.glsl> is found in app, and Outer's quoted Inner.glsl resolves in app/lib. Each
    // expansion adds one newline, giving the doubled and tripled line ends.
    EXPECT_EQ(out, "// engine only\n// app shared\n\n\n// inner\n\n\n");
    EXPECT_EQ(occurrences(out, "engine shared"), 0u);
}

TEST_F(ShaderCodeBuilderTest, IllFormedDirectiveIsRemoved) {
    write("app/Bad.frag", "a\n#include <Shared.glsl\"\nb\n#include\n");
    // Mismatched < and " delimiters make the line be dropped to an empty one, while a bare
    // #include with no name is left as written.
    EXPECT_EQ(ShaderCodeBuilder{}.build("Bad.frag"), "a\n\nb\n#include\n");
}

TEST_F(ShaderCodeBuilderTest, DefinesGoAfterTheVersionLineOrFirst) {
    write("app/WithVersion.frag", "#version 450 core\nvoid main() {}\n");
    write("app/WithoutVersion.glsl", "void f() {}\n");
    write("app/VersionOnly.comp", "#version 450");
    ShaderCodeBuilder builder;
    builder.setDefines({"TILE_SIZE 16", "HAS_NORMAL"});
    EXPECT_EQ(builder.build("WithVersion.frag"),
              "#version 450 core\n#define TILE_SIZE 16\n#define HAS_NORMAL\nvoid main() {}\n");
    EXPECT_EQ(builder.build("WithoutVersion.glsl"), "#define TILE_SIZE 16\n#define HAS_NORMAL\nvoid f() {}\n");
    // A file holding only a version line without a newline still gets a line end before the
    // defines.
    EXPECT_EQ(builder.build("VersionOnly.comp"), "#version 450\n#define TILE_SIZE 16\n#define HAS_NORMAL\n");
}

TEST_F(ShaderCodeBuilderTest, ReplacementsTakeTheFirstOccurrenceAndAbsentTextChangesNothing) {
    write("app/Pass.frag", "#pragma USER_CODE\n#pragma USER_CODE\nend\n");
    ShaderCodeBuilder builder;
    // replace returns the builder, so calls chain. A target absent from the file, like
    // USER_SAMPLERS here, changes nothing.
    builder.replace("#pragma USER_CODE", "code();").replace("#pragma USER_SAMPLERS", "uniform sampler2D t;");
    EXPECT_EQ(builder.build("Pass.frag"), "code();\n#pragma USER_CODE\nend\n");
}

TEST_F(ShaderCodeBuilderTest, EmptyOrMissingTopFileThrows) {
    write("app/Empty.frag", "");
    try {
        ShaderCodeBuilder{}.build("Empty.frag");
        FAIL();
    } catch (const std::runtime_error& error) {
        // An empty top-level file throws with this exact message, while a missing one only has to
        // throw runtime_error.
        EXPECT_STREQ(error.what(), "Empty string");
    }
    EXPECT_THROW(ShaderCodeBuilder{}.build("Nowhere.frag"), std::runtime_error);
}

} // namespace
} // namespace ilx
