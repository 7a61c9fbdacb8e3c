// The choice lists: the compiled-in LAYER texts as the pages get them, and
// hand-written INI texts for the rules of reading them.
#include "LayerArray.h"
#include "LayerMap.h"
#include "Resources.h"
#include "TempNames.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Entries are plain files only, sorted by name, so a listing taken before and one taken after a
// test compare entry by entry and a count difference means new files.
QStringList FilesIn(const QString& strDir)
{
    return QDir(strDir).entryList(QDir::Files, QDir::Name);
}

// A module of our own: a folder holding layer/<name>.ini.
class CLayerFolder {
public:
    // The layer subfolder is made up front so that Put only has to open a file. The QTemporaryDir
    // member removes the whole module when the folder object goes out of scope.
    CLayerFolder() { QDir(m_dir.path()).mkpath(QStringLiteral("layer")); }
    QString Module() const { return m_dir.path(); }
    void Put(const QString& strName, const QByteArray& text)
    {
        // Opening WriteOnly truncates, so putting the same name again replaces the text
        // completely; the case loop at the end relies on this to reuse the name "list".
        QFile file(m_dir.filePath(QStringLiteral("layer/") + strName + QStringLiteral(".ini")));
        // ASSERT_TRUE inside a void helper returns from Put only; the calling test goes on and
        // then fails on the load.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }

private:
    QTemporaryDir m_dir;
};

// The agent's country keys in resource order, "00" first.
const char* const kCountryKeys =
    "00 AD AE AF AG AI AL AM AN AO AQ AR AS AT AU AW AZ BA BB BD BE BF BG BH BI BJ BM BN BO BR BS BT BV BW BY BZ "
    "CA CC CD CF CG CH CI CK CL CM CN CO CR CU CV CX CY CZ DE DJ DK DM DO DZ EC EE EG EH ER ES ET FI FJ FK FM FO "
    "FR FX GA GB GD GE GF GH GI GL GM GN GP GQ GR GS GT GU GW GY HK HM HN HR HT HU ID IE IL IN IO IQ IR IS IT JM "
    "JO JP KE KG KH KI KM KN KP KR KW KY KZ LA LB LC LI LK LR LS LT LU LV LY MA MC MD MG MH MK ML MM MN MO MP MQ "
    "MR MS MT MU MV MW MX MY MZ NA NC NE NF NG NI NL NO NP NR NU NZ OM PA PE PF PG PH PK PL PM PN PR PT PW PY QA "
    "RE RO RU RW SA SB SC SD SE SG SH SI SJ SK SL SM SN SO SR ST SV SY SZ TC TD TF TG TH TJ TK TM TN TO TP TR TT "
    "TV TW TZ UA UG UM US UY UZ VA VC VE VG VI VN VU WF WS YE YT YU ZA ZM ZW";

} // namespace

class LayerListTest : public ::testing::Test {
protected:
    CTestEnvironment m_env; // the agent's temporary directory lies inside it
};

// The array's index is the number in the section name, so the entry at 0 is the "[00]" prompt and
// the entry at 45 is section 45.
TEST_F(LayerListTest, OccupationsAndGendersAreIndexedBySectionNumber)
{
    CLayerArray occupations;
    // 46 entries means sections 0 to 45 are all present, and the loop below checks that none of
    // them came out empty.
    ASSERT_TRUE(occupations.Load(AgentResourceModule(), 130u));
    ASSERT_EQ(occupations.size(), 46);
    EXPECT_EQ(occupations.at(0), "<select occupation>");
    EXPECT_EQ(occupations.at(1), "Accounting/Auditing");
    EXPECT_EQ(occupations.at(3), "Advertising/Marketing/Public Relations");
    EXPECT_EQ(occupations.at(14), "Customer Service/CallCenter");
    EXPECT_EQ(occupations.at(42), "WAP/M-Commerce");
    EXPECT_EQ(occupations.at(45), "Other");
    for (const QString& strTitle : occupations)
        EXPECT_FALSE(strTitle.isEmpty());

    // Only the low 16 bits of an id count.
    CLayerArray genders;
    // 0x10000 + 139 is 65675; cutting it to 16 bits gives 139 again, so this must yield exactly
    // the gender list loaded by id 139 elsewhere.
    ASSERT_TRUE(genders.Load(AgentResourceModule(), 0x10000u + 139u));
    EXPECT_EQ(genders, (QStringList{"<select gender>", "Male", "Female"}));
}

TEST_F(LayerListTest, CountriesAreKeyedByCode)
{
    CLayerMap countries;
    ASSERT_TRUE(countries.Load(AgentResourceModule(), 131u));
    // 240 entries, each key being the text between the brackets.
    EXPECT_EQ(countries.size(), 240);
    // QMap::keys() comes back sorted, and "00" sorts before the letters, so the sorted keys must
    // match the resource order written out in kCountryKeys.
    EXPECT_EQ(countries.keys(), QString::fromLatin1(kCountryKeys).split(QLatin1Char(' ')));
    const std::pair<const char*, const char*> titles[] = {
        {"00", "<select coutry>"},
        {"AD", "Andorra"},
        {"AN", "Netherlands Antilles"},
        {"CD", "Congo, the Democratic Republic of the"},
        {"CI", "Cote D'Ivoire (Ivory Coast)"},
        {"FX", "France, Metropolitan"},
        {"GB", "United Kingdom"},
        {"HK", "Hong kong"},
        {"HR", "Croatia (Hrvatska)"},
        {"PM", "St. Pierre and Miquelon"},
        {"TP", "East Timor"},
        {"YU", "Yugoslavia"},
        {"ZW", "Zimbabwe"},
    };
    // Titles are compared byte for byte as the resource spells them. The trailing key names which
    // entry failed.
    for (const auto& [pszKey, pszTitle] : titles)
        EXPECT_EQ(countries.value(QString::fromLatin1(pszKey)), QString::fromLatin1(pszTitle)) << pszKey;
}

TEST_F(LayerListTest, ResourcesAreCrlfIniTexts)
{
    QByteArray genders;
    // FindLayerResource hands back the raw resource bytes, so exact CRLF framing and blank lines
    // can be checked before any parsing.
    ASSERT_TRUE(FindLayerResource(AgentResourceModule(), QStringLiteral("139"), &genders));
    EXPECT_EQ(genders, QByteArray("[00]\r\nTitle = <select gender>\r\n\r\n"
                                  "[1]\r\nTitle = Male\r\n\r\n"
                                  "[2]\r\nTitle = Female\r\n\r\n"));
    for (const char* pszName : {"130", "131"}) {
        QByteArray text;
        ASSERT_TRUE(FindLayerResource(AgentResourceModule(), QString::fromLatin1(pszName), &text));
        // If every LF count matches the CR LF count, no line in the text ends with a bare LF.
        EXPECT_EQ(text.count('\n'), text.count("\r\n")) << pszName << ": a line ends without CR";
        EXPECT_TRUE(text.startsWith("[00]\r\nTitle = <")) << pszName;
    }
    QByteArray countries;
    ASSERT_TRUE(FindLayerResource(AgentResourceModule(), QStringLiteral("131"), &countries));
    EXPECT_TRUE(countries.contains("\r\n[GB]\r\nTitle = United Kingdom\r\n\r\n[GD]\r\n"));
    // The text ends with three further CR LF pairs after the last section's blank line, and
    // loading must not read them as anything.
    EXPECT_TRUE(countries.endsWith("[ZW]\r\nTitle = Zimbabwe\r\n\r\n\r\n\r\n\r\n"));
    // With no buffer given, the result for the absent name "140" can only come from the lookup
    // itself.
    EXPECT_FALSE(FindLayerResource(AgentResourceModule(), QStringLiteral("140"), nullptr));
}

TEST_F(LayerListTest, ReloadAfterReleaseHoldsOnlyTheNewList)
{
    CLayerArray list;
    ASSERT_TRUE(list.Load(AgentResourceModule(), 130u));
    // The name is kept so that, after Release, the test can show the file still exists on disk.
    const QString strFirstFile = list.GetIniFile();
    list.Release();
    EXPECT_TRUE(list.isEmpty());
    EXPECT_TRUE(list.GetIniFile().isEmpty());
    EXPECT_TRUE(QFileInfo::exists(strFirstFile)) << "Release deletes no file";
    ASSERT_TRUE(list.Load(AgentResourceModule(), 139u));
    EXPECT_EQ(list, (QStringList{"<select gender>", "Male", "Female"}));

    // A map keeps its entries over Release.
    CLayerMap map;
    // Unlike the array, the map's 240 entries survive Release; only its file name is dropped.
    ASSERT_TRUE(map.Load(AgentResourceModule(), 131u));
    map.Release();
    EXPECT_EQ(map.size(), 240);
    EXPECT_TRUE(map.GetIniFile().isEmpty());
}

// Each successful Load writes a fresh temporary file, even when another list has already loaded
// the same id.
TEST_F(LayerListTest, EveryLoadLeavesItsOwnFileInTheAgentTemporaryDirectory)
{
    const QString strDir = GetAgentTempDir();
    const QStringList before = FilesIn(strDir);
    CLayerArray occupations, genders;
    CLayerMap countries;
    {
        // This list is destroyed at the closing brace, yet its file stays; with the three lists
        // below, that makes four new files (139 twice).
        CLayerArray gone;
        ASSERT_TRUE(gone.Load(AgentResourceModule(), 139u));
    }
    ASSERT_TRUE(occupations.Load(AgentResourceModule(), 130u));
    ASSERT_TRUE(countries.Load(AgentResourceModule(), 131u));
    ASSERT_TRUE(genders.Load(AgentResourceModule(), 139u));

    const QStringList after = FilesIn(strDir);
    EXPECT_EQ(after.size(), before.size() + 4) << "a list destroyed or loaded from the same resource keeps its file";
    // The casts to the common base let one initializer list hold both array and map types.
    for (const CLayerList* pList : {static_cast<const CLayerList*>(&occupations), static_cast<const CLayerList*>(&countries),
                                    static_cast<const CLayerList*>(&genders)}) {
        const QFileInfo info(pList->GetIniFile());
        // The file's folder is compared with the directory itself: absolutePath of the file
        // against absoluteFilePath of the directory.
        EXPECT_EQ(info.absolutePath(), QFileInfo(strDir).absoluteFilePath());
        EXPECT_TRUE(info.fileName().startsWith(QLatin1String("ini"))) << info.fileName().toStdString();
        EXPECT_TRUE(info.fileName().endsWith(QLatin1String(".tmp"))) << info.fileName().toStdString();
        // No read bit for group or others may be set on a written list file.
        EXPECT_EQ(info.permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
    }
    QByteArray text;
    ASSERT_TRUE(FindLayerResource(AgentResourceModule(), QStringLiteral("131"), &text));
    // The file is an exact copy of the resource, with no conversion of line ends.
    EXPECT_EQ(ReadFileBytes(countries.GetIniFile()), text) << "the resource's bytes, unchanged";
}

TEST_F(LayerListTest, MissingResourceWritesNoFile)
{
    const QString strDir = GetAgentTempDir();
    const QStringList before = FilesIn(strDir);
    CLayerArray array;
    CLayerMap map;
    // Neither a numeric id nor a resource name that is absent may write anything, and both lists
    // stay empty.
    EXPECT_FALSE(array.Load(AgentResourceModule(), 132u));
    EXPECT_FALSE(map.Load(AgentResourceModule(), QStringLiteral("countries")));
    EXPECT_TRUE(array.isEmpty());
    EXPECT_TRUE(map.isEmpty());
    EXPECT_TRUE(array.GetIniFile().isEmpty());
    EXPECT_EQ(FilesIn(strDir), before);
}

TEST_F(LayerListTest, UnwritableTemporaryDirectoryFailsAndKeepsTheEarlierFile)
{
    CLayerArray list;
    ASSERT_TRUE(list.Load(AgentResourceModule(), 139u));
    const QString strEarlier = list.GetIniFile();
    list.clear();

    // Someone else's folder in place of the agent's directory: nothing may be written through it.
    const QString strDir = GetAgentTempDir();
    QTemporaryDir elsewhere;
    // The real directory is moved aside and a symlink to a foreign temporary folder takes its
    // name, so a write would land in that folder.
    ASSERT_TRUE(QDir().rename(strDir, strDir + QStringLiteral(".old")));
    ASSERT_TRUE(QFile::link(elsewhere.path(), strDir));
    EXPECT_FALSE(list.Load(AgentResourceModule(), 130u));
    EXPECT_EQ(list.GetIniFile(), strEarlier);
    EXPECT_TRUE(list.isEmpty());
    EXPECT_TRUE(FilesIn(elsewhere.path()).isEmpty());
    // This puts the real directory back so that the fixture's environment can clean it up as
    // usual.
    QFile::remove(strDir);
    QDir().rename(strDir + QStringLiteral(".old"), strDir);
}

TEST_F(LayerListTest, IniTextsAreReadAsTheProfileFunctionsReadThem)
{
    const QByteArray title253(253, 'x');
    const QByteArray title254(254, 'x');
    QByteArray manySections; // 342 names of 2 digits: 1026 bytes with their NULs
    // 10 + i % 90 runs from 10 to 99 and then repeats, so the names recur. The overflow case still
    // fails the load.
    for (int i = 0; i < 342; ++i)
        manySections += "[" + QByteArray::number(10 + i % 90) + "]\r\nTitle = t\r\n";

    struct SCase {
        const char* pszName;
        QByteArray text;
        BOOL bLoaded;
        QStringList array;                  // what CLayerArray holds afterwards
        QList<QPair<QString, QString>> map; // what CLayerMap holds afterwards
    };
    // Example from the last mixed case: "[ 00 ]" loads with its blanks trimmed, and "[x]" has no
    // number, so in the array it lands on index 0 and replaces "<pick>". This gives
    // {"Named","","Two"}, while the map keeps all three keys in sorted order. In the cases here,
    // the array stops at a section it cannot take, keeps the entries it already holds and reports
    // FALSE. The map still takes "-1" and "1024".
    const SCase cases[] = {
        {"keys with a gap", "[00]\r\nTitle = <pick>\r\n\r\n[1]\r\nTitle = One\r\n\r\n[3]\r\nTitle = Three\r\n", TRUE,
         {"<pick>", "One", "", "Three"}, {{"00", "<pick>"}, {"1", "One"}, {"3", "Three"}}},
        {"second section without a title", "[00]\r\nTitle = <pick>\r\n\r\n[1]\r\nName = One\r\n\r\n[2]\r\nTitle = Two\r\n",
         FALSE, {"<pick>"}, {{"00", "<pick>"}}},
        {"empty title", "[00]\r\nTitle = <pick>\r\n[1]\r\nTitle =   \r\n", FALSE, {"<pick>"}, {{"00", "<pick>"}}},
        {"title filling the buffer", "[00]\r\nTitle = " + title254 + "\r\n", FALSE, {}, {}},
        {"longest title", "[00]\r\nTitle = " + title253 + "\r\n", TRUE, {QString::fromLatin1(title253)},
         {{"00", QString::fromLatin1(title253)}}},
        {"no section", "Title = lost\r\n\r\n", FALSE, {}, {}},
        {"empty text", "", FALSE, {}, {}},
        {"section names overflow the buffer", manySections, FALSE, {}, {}},
        {"blanks, case, comments, quotes, LF line ends",
         "; choices\n[ 00 ]\n  tItLe\t=  <pick>  \n[2]\nTitle = \"Two\"\n[x]\nTitle = Named\n", TRUE,
         {"Named", "", "Two"}, {{"00", "<pick>"}, {"2", "Two"}, {"x", "Named"}}},
        {"a later section of the same name", "[1]\r\nTitle = First\r\n[1]\r\nTitle = Second\r\n", TRUE, {"", "First"},
         {{"1", "First"}}},
        {"negative section number", "[00]\r\nTitle = <pick>\r\n[-1]\r\nTitle = Minus\r\n", FALSE, {"<pick>"},
         {{"-1", "Minus"}, {"00", "<pick>"}}},
        {"section number beyond the limit", "[1024]\r\nTitle = Far\r\n", FALSE, {}, {{"1024", "Far"}}},
    };
    // All cases share one module folder, and each case rewrites its single file.
    CLayerFolder folder;
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.pszName);
        folder.Put(QStringLiteral("list"), c.text);
        CLayerArray array;
        // Only the array's return value is compared; the map's is ignored at 281, because only its
        // entries are checked.
        EXPECT_EQ(array.Load(folder.Module(), QStringLiteral("list")), c.bLoaded);
        EXPECT_EQ(array, c.array);
        CLayerMap map;
        map.Load(folder.Module(), QStringLiteral("list"));
        QList<QPair<QString, QString>> entries;
        // Copying the entries into a list in iteration order makes the comparison check key order
        // as well as content.
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            entries.append({it.key(), it.value()});
        EXPECT_EQ(entries, c.map);
    }
}
