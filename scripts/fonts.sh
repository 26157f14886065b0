#!/usr/bin/env bash
# Regenerates the editor's embedded fonts in resources/fonts/ from their sources:
# - Archivo-Medium.ttf: the static Medium of the npm package @expo-google-fonts/archivo;
# - ArchivoCondensed-Bold.ttf: the variable Archivo (width axis) of @fontsource-variable/archivo,
#   instanced at weight 700 and width 62;
# - HangulFallback-*.ttf: the Hangul syllables the interface shows, which Archivo lacks, from
#   Debian's NanumGothic (fonts-nanum), in a regular and a bold cut. (The condensed instance covers
#   Latin only; the editor takes its other characters, such as the Greek Delta, from the Medium.)
# Run it after changing the interface texts' characters (HANGUL below) or the package versions.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
out="$root/resources/fonts"

# Node's own packages bring npm with them; Debian's npm is only needed where there is none.
extra=(python3-fonttools python3-brotli fonts-nanum)
command -v npm >/dev/null || extra+=(npm)
"$root/scripts/setup.sh" "${extra[@]}"

# The Hangul syllables the interface shows (the capture page's Record New tooltip).
HANGUL="여기를 눌러 베이스 데이터를 수집"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && npm pack --silent @expo-google-fonts/archivo@0.4.2 @fontsource-variable/archivo@5.3.0 >/dev/null)
mkdir -p "$work/static" "$work/variable" "$out"
tar xzf "$work"/expo-google-fonts-archivo-0.4.2.tgz -C "$work/static"
tar xzf "$work"/fontsource-variable-archivo-5.3.0.tgz -C "$work/variable"
cp "$work/static/package/LICENSE_FONT" "$out/OFL.txt"

# Debian's copyright file holds NanumGothic's notice and licence, indented by one space.
sed -n '/^ Copyright (c) 2010, NAVER/,/^ OTHER DEALINGS IN THE FONT SOFTWARE/p' /usr/share/doc/fonts-nanum/copyright \
    | sed -e 's/^ \.$//' -e 's/^ //' > "$out/OFL-HangulFallback.txt"
echo >> "$out/OFL-HangulFallback.txt"

HANGUL="$HANGUL" /usr/bin/python3 - "$work" "$out" <<'EOF'
import os, sys
from fontTools.ttLib import TTFont
from fontTools.varLib import instancer
from fontTools import subset

work, out = sys.argv[1], sys.argv[2]

def set_names(font, family, style, full, postscript, typo_family=None, typo_style=None):
    name = font['name']
    for record in list(name.names):
        if record.nameID in (1, 2, 3, 4, 6, 16, 17, 21, 22, 25):
            name.removeNames(nameID=record.nameID)
    version = font['head'].fontRevision
    entries = {1: family, 2: style, 3: f'{version:.3f};{postscript}', 4: full, 6: postscript}
    if typo_family:
        entries.update({16: typo_family, 17: typo_style})
    for name_id, text in entries.items():
        name.setName(text, name_id, 3, 1, 0x409)
        name.setName(text, name_id, 1, 0, 0)

def match_metrics(font):
    # JUCE sizes text by ascender + descender: FreeType reads them from hhea, Windows' GDI from
    # the OS/2 win values. Equal values give the same text size on both platforms.
    hhea, os2 = font['hhea'], font['OS/2']
    os2.usWinAscent, os2.usWinDescent = hhea.ascent, -hhea.descent

def save(font, file_name):
    font.flavor = None
    font.recalcTimestamp = False   # the same sources give the same bytes
    font.save(os.path.join(out, file_name), reorderTables=True)
    print(file_name, os.path.getsize(os.path.join(out, file_name)), 'bytes')

# Body face: the static Medium, metrics matched.
medium = TTFont(os.path.join(work, 'static/package/500Medium/Archivo_500Medium.ttf'))
match_metrics(medium)
save(medium, 'Archivo-Medium.ttf')

# Display face: the variable Archivo at weight 700 and its narrowest width.
condensed = TTFont(os.path.join(work, 'variable/package/files/archivo-latin-wdth-normal.woff2'))
condensed = instancer.instantiateVariableFont(condensed, {'wght': 700, 'wdth': 62})
# Its style table describes the variable font's axes, which the instance no longer has.
del condensed['STAT']
os2 = condensed['OS/2']
os2.usWeightClass, os2.usWidthClass = 700, 2
match_metrics(condensed)
# A family name of its own: Windows finds an embedded font by its name, and the body face's
# family must not answer for it.
set_names(condensed, 'Archivo Condensed Bold', 'Regular', 'Archivo Condensed Bold', 'ArchivoCondensed-Bold',
          'Archivo Condensed', 'Bold')
save(condensed, 'ArchivoCondensed-Bold.ttf')

# Hangul fallbacks: the syllables shown plus "H", by which the editor matches their size to Archivo.
# The licence reserves NanumGothic's names, so the subsets carry a name of their own.
text = ''.join(sorted(set(os.environ['HANGUL'].replace(' ', '')))) + 'H'
for source, style, file_name in (('NanumGothic.ttf', 'Regular', 'HangulFallback-Regular.ttf'),
                                 ('NanumGothicBold.ttf', 'Bold', 'HangulFallback-Bold.ttf')):
    font = TTFont(os.path.join('/usr/share/fonts/truetype/nanum', source))
    options = subset.Options()
    options.name_IDs = [0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14]
    options.notdef_outline = True
    options.hinting = False
    options.layout_features = []
    options.drop_tables += ['TSI0', 'TSI1', 'TSI2', 'TSI3', 'TSI5']
    subsetter = subset.Subsetter(options)
    subsetter.populate(text=text)
    subsetter.subset(font)
    family = 'Korvath Hangul Fallback' + ('' if style == 'Regular' else ' Bold')
    set_names(font, family, 'Regular', family, family.replace(' ', ''))
    match_metrics(font)
    save(font, file_name)
EOF
