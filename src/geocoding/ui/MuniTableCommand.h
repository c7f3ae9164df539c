#pragma once
// "地名Table再作成(&T)": the municipality table rebuilt from the GSI web map's muni.js, behind the
// please-wait overlay with its progress bar; the outcome told through the prompt.

class TKartolinDB;

void RunMakeMuniTableCommand(TKartolinDB &db);
