// synthetic map script
const MAP_DATA = {
  points: [
    { key: "saltrock", ueX: 1000, ueY: -2000 },
    { "key": "mudwallow", "ueX": 3000.5, "ueY": 4000 },
    { key: "gastro", name: "g1", ueX: -100, ueY: 200, z: 5 },
    { key: "saltlick", ueX: 1, ueY: 2 },
  ],
  sanctuary: {
    zones: [
      { type: "circle", cx: 500, cy: 501.5, r: 10, label: "Haven" },
      { type: "polygon", points: "0,0 1000,0 1000,1003", label: "Delta" },
    ],
  },
  migration: {
    zones: [
      { type: "circle", cx: 100, cy: 200, r: 5, label: "North Ridge MMZ" },
    ],
  },
  patrol: {
    zones: [
      { type: "polygon", points: "250,1003 1,2,3 x,y", label: "Route" },
    ],
  },
};
