z = [{"location": {"x": 1, "y": 2}, "configs": [{"name": "B"}, {"name": "A"}], "points": [{"x": 1, "y": 2}], "label": "L"}];
