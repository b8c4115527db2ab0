window.AI_SPAWN_ZONES = [
  {"location": {"x": 10, "y": 20}, "configs": [{"name": "Deer"}, {"name": "Boar"}, {"name": "Deer"}, {"name": ""}], "points": [{"x": 1, "y": 2}, {"x": 1}, {"y": 5, "x": 6}]},
  {"location": {"x": -5.5, "y": 7}, "label": "Farm"},
  5
];;
