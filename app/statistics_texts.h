// The statistics window's texts: code page 932 bytes, as the main window's are.
#pragma once

// "統計"
inline constexpr char statisticsWindowTitle[] = "\x93\x9d\x8cv";
// "ゲート数 n"
inline constexpr char gatesLabel[] = "\x83Q\x81[\x83g\x90\x94 n";
// "測定時間"
inline constexpr char timeCoveredLabel[] = "\x91\xaa\x92\xe8\x8e\x9e\x8a\xd4";
// "平均周波数"
inline constexpr char meanFrequencyLabel[] = "\x95\xbd\x8b\xcf\x8e\xfc\x94g\x90\x94";
// "平均周期"
inline constexpr char meanPeriodLabel[] = "\x95\xbd\x8b\xcf\x8e\xfc\x8a\xfa";
// "標準偏差"
inline constexpr char deviationLabel[] = "\x95W\x8f\x80\x95\xce\x8d\xb7";
// "最小"
inline constexpr char minimumLabel[] = "\x8d\xc5\x8f\xac";
// "最大"
inline constexpr char maximumLabel[] = "\x8d\xc5\x91\xe5";
// "ピークピーク"
inline constexpr char peakToPeakLabel[] = "\x83s\x81[\x83N\x83s\x81[\x83N";
// "アラン偏差 σ(τ0)"
inline constexpr char allanLabel[] = "\x83" "A\x83\x89\x83\x93\x95\xce\x8d\xb7 \x83\xd0(\x83\xd1" "0)";
// "分周値"
inline constexpr char dividerLabel[] = "\x95\xaa\x8e\xfc\x92l";
// "τ0"
inline constexpr char tau0Label[] = "\x83\xd1" "0";
// "ギャップ数"
inline constexpr char gapsLabel[] = "\x83M\x83\x83\x83" "b\x83v\x90\x94";
// "時間軸補正"
inline constexpr char timebaseLabel[] = "\x8e\x9e\x8a\xd4\x8e\xb2\x95\xe2\x90\xb3";
// "なし"
inline constexpr char noneText[] = "\x82\xc8\x82\xb5";
// "ゲートなし"
inline constexpr char noGatesText[] = "\x83Q\x81[\x83g\x82\xc8\x82\xb5";
// "μs"
inline constexpr char microsecondsUnit[] = "\x83\xcas";
// "トレンド"
inline constexpr char trendTitle[] = "\x83g\x83\x8c\x83\x93\x83h";
// "ヒストグラム"
inline constexpr char histogramTitle[] = "\x83q\x83X\x83g\x83O\x83\x89\x83\x80";
// "アラン偏差"
inline constexpr char allanTitle[] = "\x83" "A\x83\x89\x83\x93\x95\xce\x8d\xb7";
// "時間 [s]"
inline constexpr char timeAxisLabel[] = "\x8e\x9e\x8a\xd4 [s]";
// "周波数 [Hz]"
inline constexpr char frequencyAxisLabel[] = "\x8e\xfc\x94g\x90\x94 [Hz]";
// "度数"
inline constexpr char countAxisLabel[] = "\x93x\x90\x94";
// "τ [s]"
inline constexpr char tauAxisLabel[] = "\x83\xd1 [s]";
// "σy(τ)"
inline constexpr char sigmaAxisLabel[] = "\x83\xd0y(\x83\xd1)";
// "データなし"
inline constexpr char noDataText[] = "\x83" "f\x81[\x83^\x82\xc8\x82\xb5";
// "クリックまたは v: 表示切替"
inline constexpr char viewHintText[] = "\x83N\x83\x8a\x83" "b\x83N\x82\xdc\x82\xbd\x82\xcd v: \x95\x5c\x8e\xa6\x90\xd8\x91\xd6";
