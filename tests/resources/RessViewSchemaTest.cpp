// The posted schema of the schema editor: a whole post reads into objects and pins; a post that is missing,
// cut or malformed anywhere gives no object at all (so that nothing of it is applied).

#include "entries/FuzzSchema.h"
#include "entries/FuzzSeeds.h"
#include "resources/Ress_ViewSchema.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// These tests drive SchemaParse with posted text and check both the result it returns and the
// vector of objects it fills. One whole sample text serves twice: read field by field for the good
// case, and cut in two places for the bad ones. The malformed posts sit in a table, most of them
// breaking a single rule of the format, and a last test hands the same parser's fuzz entry to
// random rounds. A pin takes seven comma-separated fields, the last being the label, so an empty
// label still needs its comma.
const std::string kGood = "<SCV><OBJ><!OHD .,25,10,620><IO>.InFault,5,136,.FNCT.F0001,.Out,0,,.Witness,9,258,,,0,"
                          "</IO></OBJ>\r\n<OBJ><!OHD .FNCT.F0001,10,12,605><IO>.Out,1,258,,,1,Trip out,.In,0,136,.,"
                          ".Witness,1,</IO></OBJ></SCV>";

TEST(RessViewSchema, AWholePostReadsIntoItsObjectsAndPins)
{
    std::vector<TObjSchem> objects;
    ASSERT_EQ(SchemaParse(kGood, objects), TSchemaParse::Ok);
    // Stops the test here on a wrong count, because the lines below index into the vector.
    ASSERT_EQ(objects.size(), 2u);
    EXPECT_EQ(objects[0].path, ".");
    EXPECT_EQ(objects[0].x, 25);
    EXPECT_EQ(objects[0].y, 10);
    EXPECT_EQ(objects[0].classCode, 620);
    ASSERT_EQ(objects[0].pins.size(), 2u);
    EXPECT_EQ(objects[0].pins[0].id, ".InFault");
    EXPECT_EQ(objects[0].pins[0].position, 5);
    EXPECT_EQ(objects[0].pins[0].type, 136);
    EXPECT_EQ(objects[0].pins[0].object, ".FNCT.F0001");
    EXPECT_EQ(objects[0].pins[0].target, ".Out");
    EXPECT_FALSE(objects[0].pins[0].enabled);
    EXPECT_EQ(objects[1].path, ".FNCT.F0001");
    EXPECT_EQ(objects[1].pins[0].label, "Trip out");
    EXPECT_TRUE(objects[1].pins[0].enabled);
    EXPECT_EQ(objects[1].pins[1].object, ".");

    // A diagram's drop names a resource by its path in the fourth field.
    ASSERT_EQ(SchemaParse("<SCV><OBJ><!OHD *NEW1,40,10,:Process.RESS.R00003><IO></IO></OBJ></SCV>", objects),
        TSchemaParse::Ok);
    // The fourth head field is kept as text here; as it is no number, classCode reads 0 and the
    // post is still Ok.
    EXPECT_EQ(objects[0].fourth, ":Process.RESS.R00003");
    EXPECT_EQ(objects[0].classCode, 0);
    // The vector still holds the object of the previous parse, so finding it empty afterwards
    // shows that a parse replaces the old content.
    ASSERT_EQ(SchemaParse("<SCV></SCV>", objects), TSchemaParse::Ok) << "an empty schema reads";
    EXPECT_TRUE(objects.empty());
}

TEST(RessViewSchema, AMissingCutOrMalformedPostGivesNoObject)
{
    struct TCase {
        std::string text;
        TSchemaParse result;
        const char* why;
    };
    // The smallest object that reads: four head fields and an empty IO block. Text added around it
    // is then the only thing wrong.
    const std::string obj = "<OBJ><!OHD .,1,2,3><IO></IO></OBJ>";
    // The first cut drops 6 characters, exactly the closing tag. The second keeps 8 from the
    // match, the 6 of the object's end tag and the line break, so a whole first object precedes
    // the broken one and must be dropped too.
    const TCase cases[] = {
        { "", TSchemaParse::Missing, "nothing posted" },
        { "BP_12=1", TSchemaParse::Missing, "no SCV block" },
        { kGood.substr(0, kGood.size() - 6), TSchemaParse::Malformed, "cut before </SCV>" },
        { kGood.substr(0, kGood.find("</OBJ>\r\n") + 8) + "<OBJ><!OHD .FNCT.F0001,10,12,605><IO>.Out</SCV>",
            TSchemaParse::Malformed, "the last object cut" },
        { "<SCV>" + obj + "junk</SCV>", TSchemaParse::Malformed, "stray text" },
        { "<SCV><OBJ><IO></IO></OBJ></SCV>", TSchemaParse::Malformed, "no OHD" },
        { "<SCV><OBJ><!OHD .,1,2,3></OBJ></SCV>", TSchemaParse::Malformed, "no IO" },
        { "<SCV><OBJ><!OHD .,1,2><IO></IO></OBJ></SCV>", TSchemaParse::Malformed, "three head fields" },
        { "<SCV><OBJ><!OHD,1,2,3><IO></IO></OBJ></SCV>", TSchemaParse::Malformed, "no separator" },
        { "<SCV><OBJ><!OHD ,1,2,3><IO></IO></OBJ></SCV>", TSchemaParse::Malformed, "empty path" },
        { "<SCV><OBJ><!OHD .,70000,2,3><IO></IO></OBJ></SCV>", TSchemaParse::Malformed, "X beyond 16 bits" },
        { "<SCV><OBJ><!OHD .,-1,2,3><IO></IO></OBJ></SCV>", TSchemaParse::Malformed, "negative Y" },
        { "<SCV><OBJ><!OHD .,1,2,3><IO>.A,0,136,,,0</IO></OBJ></SCV>", TSchemaParse::Malformed, "six pin fields" },
        { "<SCV><OBJ><!OHD .,1,2,3><IO>.A,65536,136,,,0,</IO></OBJ></SCV>", TSchemaParse::Malformed,
            "position beyond 16 bits" },
        { "<SCV><OBJ><!OHD .,1,2,3><IO>.A,0,-8,,,0,</IO></OBJ></SCV>", TSchemaParse::Malformed, "negative type" },
        { "<SCV><OBJ><!OHD .,1,2,3><IO>.A,0,136,,,2,</IO></OBJ></SCV>", TSchemaParse::Malformed, "enabled 2" },
        { "<SCV><OBJ><!OHD .,1,2,3><IO>,0,136,,,0,</IO></OBJ></SCV>", TSchemaParse::Malformed, "empty pin id" },
        { "<SCV><OBJ><!OHD .,1,2,3><IO>.A,0,136,,,0," + std::string(64, 'L') + "</IO></OBJ></SCV>",
            TSchemaParse::Malformed, "label of 64" },
        { "<SCV><OBJ><!OHD ." + std::string(127, 'P') + ",1,2,3><IO></IO></OBJ></SCV>", TSchemaParse::Malformed,
            "path of 128" },
        { "<SCV>" + std::string(kSchemaTextMax, ' ') + "</SCV>", TSchemaParse::Malformed, "too long" },
    };
    for (const TCase& c : cases) {
        // Starts with one element, so the check for empty fails if a refused post leaves the
        // vector untouched.
        std::vector<TObjSchem> objects(1);
        EXPECT_EQ(SchemaParse(c.text, objects), c.result) << c.why;
        EXPECT_TRUE(objects.empty()) << c.why;
    }
    std::string many = "<SCV>";
    // The bound is inclusive, which makes kSchemaObjectsMax + 1 objects, one too many.
    for (std::size_t i = 0; i <= kSchemaObjectsMax; ++i) many += obj;
    std::vector<TObjSchem> objects;
    EXPECT_EQ(SchemaParse(many + "</SCV>", objects), TSchemaParse::Malformed) << "more objects than allowed";
}

TEST(RessViewSchema, AnyPostEitherReadsWithinItsLimitsOrGivesNothing)
{
    // Nothing is expected here directly: a breach has to be reported by the called functions. The
    // arguments are constants, the same on every run.
    FuzzRandomRounds(FuzzSchema, FuzzSeeds("fuzz_schema"), 20261215, 600);
}

} // namespace
