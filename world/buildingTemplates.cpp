/*
 * Holds four building layouts as character grids and decodes them cell by cell into corner
 * heights, tile numbers and variants. The strings are written with the highest z first, so each
 * lookup flips z before indexing. Heights belong to cell corners and have one more row and column
 * than the tiles and variants. The lookups do no bounds check: x and z must lie inside the grid in
 * question.
 */
#include "world/hmStamps.h"

// Valid for x in 0..w and z in 0..h. The digit is a fraction of scale in ninths: in the 4 by 4
// template, (2, 2) reads index (4 - 2) * 5 + 2 = 12, a '9', giving about 6.75, while an '8' gives
// about 6.
float BuildingTemplate::cornerHeight(int x, int z) const {
  const char c = heights[(h - z) * (w + 1) + x];
  if (c < '0' || c > '9') return -1000.0f;
  return float(c - '0') * scale * 0.11111111f;
}

// Letters count from 'a' = 0, and anything else, such as '.', means no tile (-1).
int BuildingTemplate::tile(int x, int z) const {
  const char c = tiles[(h - 1 - z) * w + x];
  return c >= 'a' && c <= 'z' ? c - 'a' : -1;
}

int BuildingTemplate::variant(int x, int z) const { return variants[(h - 1 - z) * w + x] - '0'; }

// Adjacent literals join without a separator, so a row with a character too many or too few shifts
// every row after it.
const BuildingTemplate building_templates[4] = {
    {18, 18, 6.75f,
     "0000000000000000000"
     "0888000000000008880"
     "0898664466644668980"
     "0888664466644668880"
     "0066444444444446600"
     "0066444444444446600"
     "0044440000000444400"
     "0044440000000444400"
     "0066440088800446600"
     "0066440089800446600"
     "0066440088800446600"
     "0044440000000444400"
     "0044440000000444400"
     "0066444444444446600"
     "0066444444444446600"
     "0888664466644668880"
     "0898664466644668980"
     "0888000000000008880"
     "0000000000000000000",
     "bdcb..........bdcb"
     "caarkomnkjqlpjraad"
     "daaifheiffheifhaac"
     "brhsigeghigeghsirb"
     ".jfheeeeeeeeeeifk."
     ".pigebcdcdcdbegho."
     ".leeed......ceeem."
     ".qhgec.bdcb.degin."
     ".jfied.caad.cehfk."
     ".kfhec.daac.deifj."
     ".niged.bcdb.ceghq."
     ".meeec......deeel."
     ".ohgebdcdcdcbegip."
     ".kfieeeeeeeeeehfj."
     "brishgegihgegishrb"
     "caahfiehffiehfiaad"
     "daarjplqjknmokraac"
     "bcdb..........bcdb",
     "566600000000005666"
     "556766666666665563"
     "503363056630565033"
     "000303000030000043"
     "055300000000005330"
     "050305000000600030"
     "050003000000500030"
     "056603056660505630"
     "055303055630505330"
     "055303050330505330"
     "050303000030500030"
     "050003000000500030"
     "056600666666305630"
     "055300000000005330"
     "526666056660565666"
     "556303050030505563"
     "503300000000001033"
     "000300000000000003"},
    {4, 4, 6.75f,
     "00000"
     "08880"
     "08980"
     "08880"
     "00000",
     "bdcb"
     "caad"
     "daac"
     "bcdb",
     "5666"
     "5563"
     "5033"
     "0003"},
    {4, 10, 6.75f,
     "00000"
     "05550"
     "05650"
     "05550"
     "05550"
     "05750"
     "05550"
     "05550"
     "05650"
     "05550"
     "00000",
     "bdcb"
     "caad"
     "daac"
     "ceed"
     "daac"
     "caad"
     "deec"
     "caad"
     "daac"
     "bcdb",
     "5666"
     "5563"
     "5033"
     "5003"
     "5563"
     "5033"
     "5003"
     "5563"
     "5033"
     "0003"},
    {10, 4, 6.75f,
     "00000000000"
     "05555555550"
     "05655755650"
     "05555555550"
     "00000000000",
     "bdcdcdcdcb"
     "caaeaaeaad"
     "daaeaaeaac"
     "bcdcdcdcdb",
     "5666666666"
     "5560560563"
     "5030030033"
     "0000000003"},
};
