// A small .SchDoc touching every drawn record kind, for tests and fuzz seeds.
//
// Record 0 is the header; record 1 the component R1 (so OWNERINDEX=0 names
// it); the rest are its graphics, fields and free sheet objects, a sheet
// symbol, the sheet's border and title block. Not part of the program.

#pragma once
#include <string>
#include <vector>

#include "altium_sch/cfb_writer_testing.h"

namespace vexo::altium_sch::testing {

inline std::vector<std::string> sample_records() {
  return {
      "|HEADER=Protel for Windows - Schematic Capture Binary File Version 5.0|WEIGHT=20",
      "|RECORD=1|LOCATION.X=100|LOCATION.Y=200|COMPONENTDESCRIPTION=Chip resistor|",
      "|RECORD=2|OWNERINDEX=0|LOCATION.X=90|LOCATION.Y=200|PINLENGTH=10|PINCONGLOMERATE=58"
      "|NAME=A|DESIGNATOR=1",
      "|RECORD=2|OWNERINDEX=0|LOCATION.X=110|LOCATION.Y=200|PINLENGTH=10|PINCONGLOMERATE=24"
      "|NAME=B|DESIGNATOR=2",
      "|RECORD=14|OWNERINDEX=0|LOCATION.X=95|LOCATION.Y=198|CORNER.X=105|CORNER.Y=202",
      "|RECORD=6|OWNERINDEX=0|LOCATIONCOUNT=2|X1=95|Y1=200|X2=105|Y2=200",
      "|RECORD=7|OWNERINDEX=0|LOCATIONCOUNT=3|X1=96|Y1=199|X2=97|Y2=201|X3=98|Y3=199",
      "|RECORD=13|OWNERINDEX=0|LOCATION.X=95|LOCATION.Y=197|CORNER.X=105|CORNER.Y=197",
      "|RECORD=12|OWNERINDEX=0|LOCATION.X=100|LOCATION.Y=200|RADIUS=1|RADIUS_FRAC=50000",
      "|RECORD=34|OWNERINDEX=0|LOCATION.X=100|LOCATION.Y=204|TEXT=R1",
      "|RECORD=41|OWNERINDEX=0|LOCATION.X=100|LOCATION.Y=194|NAME=Comment|TEXT=10k",
      "|RECORD=41|OWNERINDEX=0|LOCATION.X=100|LOCATION.Y=192|NAME=LCSC Part|TEXT=C25804"
      "|ISHIDDEN=T",
      "|RECORD=41|OWNERINDEX=0|NAME=Datasheet|TEXT=https://example.com/r.pdf|ISHIDDEN=T",
      "|RECORD=45|OWNERINDEX=0|MODELNAME=R0603",
      "|RECORD=27|LOCATIONCOUNT=2|X1=70|Y1=200|X2=80|Y2=200",
      "|RECORD=29|LOCATION.X=80|LOCATION.Y=200",
      "|RECORD=17|LOCATION.X=130|LOCATION.Y=200|STYLE=4|ORIENTATION=3|TEXT=GND|SHOWNETNAME=T",
      "|RECORD=17|LOCATION.X=70|LOCATION.Y=200|ORIENTATION=1|TEXT=VCC",
      "|RECORD=25|LOCATION.X=75|LOCATION.Y=201|TEXT=A<B",
      "|RECORD=4|LOCATION.X=60|LOCATION.Y=180|TEXT=Note & more",
      // 20: a sheet symbol with its name, file name and one entry.
      "|RECORD=15|LOCATION.X=200|LOCATION.Y=260|XSIZE=60|YSIZE=40|ISSOLID=T|AREACOLOR=8454016",
      "|RECORD=32|OWNERINDEX=19|LOCATION.X=200|LOCATION.Y=270|TEXT=CHILD",
      "|RECORD=33|OWNERINDEX=19|LOCATION.X=200|LOCATION.Y=260|TEXT=Child.SchDoc",
      "|RECORD=16|OWNERINDEX=19|SIDE=1|DISTANCEFROMTOP=2|IOTYPE=1|NAME=S\\D\\A\\",
      "|RECORD=18|LOCATION.X=260|LOCATION.Y=240|WIDTH=40|IOTYPE=2|ALIGNMENT=1|NAME=SDA",
      "|RECORD=27|LOCATIONCOUNT=2|X1=260|Y1=240|X2=300|Y2=240",
      "|RECORD=28|LOCATION.X=20|LOCATION.Y=20|CORNER.X=80|CORNER.Y=60|WORDWRAP=T|FONTID=1"
      "|TEXT=A frame~1wrapped to its width",
      "|RECORD=209|LOCATION.X=100|LOCATION.Y=20|CORNER.X=160|CORNER.Y=60|CLIPTORECT=T|TEXT=Note",
      "|RECORD=26|LOCATIONCOUNT=2|X1=40|Y1=100|X2=40|Y2=160",
      "|RECORD=37|LOCATION.X=40|LOCATION.Y=120|CORNER.X=50|CORNER.Y=130",
      "|RECORD=22|LOCATION.X=80|LOCATION.Y=210",
      "|RECORD=5|LOCATIONCOUNT=4|X1=10|Y1=10|X2=20|Y2=20|X3=30|Y3=20|X4=40|Y4=10",
      "|RECORD=31|SIZE1=10|SHEETSTYLE=10|BORDERON=T|TITLEBLOCKON=T",
      "|RECORD=41|NAME=Title|%UTF8%TEXT=Sample \xC2\xB5|TEXT=Sample \xB5|ISHIDDEN=T",
  };
}

// The sample as a container of the given version.
inline std::string sample_schdoc(int version = 3) {
  CfbOptions options;
  options.version = version;
  return write_cfb({{"FileHeader", record_stream(sample_records())}, {"Storage", "|HEADER=x|"}},
                   options)
      .bytes;
}

}  // namespace vexo::altium_sch::testing
