/*
 * Named colour constants, one per drawing role, declared inline so that each is a single object
 * shared by every file that includes this header.
 */
#pragma once

#include <juce_graphics/juce_graphics.h>

/** The editor's fixed dark palette. Several constants share a value: pick one by what it draws,
    never by its value. */
namespace korvath::ui::colours
{
inline const juce::Colour background { 0xff151514 };
inline const juce::Colour surface { 0xff1c1c1a };
inline const juce::Colour well { 0xff0d0d0d };
inline const juce::Colour control { 0xff242422 };
inline const juce::Colour profileSliderTrack { 0xff242422 };
inline const juce::Colour outline { 0xff33322e };
inline const juce::Colour grid { 0xff242422 };
inline const juce::Colour track { 0xff4a4842 };
// The two segment colours repeat the values of background and surface, in that order.
inline const juce::Colour segmentEven { 0xff151514 };
inline const juce::Colour segmentOdd { 0xff1c1c1a };
inline const juce::Colour titleText { 0xffd8d2bd };
inline const juce::Colour text { 0xffeae7de };
inline const juce::Colour textDim { 0xff9a948a };
inline const juce::Colour textFaint { 0xff6b675d };
inline const juce::Colour textOnLight { 0xff151514 };
inline const juce::Colour accent { 0xff33ccc2 };
inline const juce::Colour inputCurve { 0xff9a948a };
inline const juce::Colour highlight { 0xffffffff };
inline const juce::Colour referenceLine { 0xff6b675d };
inline const juce::Colour inverseFill { 0xffffffff };
inline const juce::Colour emphasis { 0xff33322e };
inline const juce::Colour hoverOutline { 0xff6b675d };
// The four note colours repeat the text, textDim, textFaint and outline values in that order, one
// shade darker per category.
inline const juce::Colour noteBelowRange { 0xffeae7de };
inline const juce::Colour noteOctaveDown { 0xff9a948a };
inline const juce::Colour noteReproducible { 0xff6b675d };
inline const juce::Colour noteOutOfRange { 0xff33322e };
// The deviation colours likewise repeat text, textDim and textFaint.
inline const juce::Colour deviationLow { 0xffeae7de };
inline const juce::Colour deviationHigh { 0xff9a948a };
inline const juce::Colour deviationNone { 0xff6b675d };
} // namespace korvath::ui::colours
