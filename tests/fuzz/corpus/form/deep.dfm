object Main: TMain
object D1: TDowser
object D2: TDowser
object D3: TDowser
object D4: TDowser
object D5: TDowser
object D6: TDowser
object D7: TDowser
object D8: TDowser
object D9: TDowser
object D10: TDowser
object D11: TDowser
object D12: TDowser
object D13: TDowser
object D14: TDowser
object D15: TDowser
object D16: TDowser
object D17: TDowser
object D18: TDowser
object D19: TDowser
object D20: TDowser
object D21: TDowser
object D22: TDowser
object D23: TDowser
object D24: TDowser
object D25: TDowser
object D26: TDowser
object D27: TDowser
object D28: TDowser
object D29: TDowser
object D30: TDowser
object D31: TDowser
object D32: TDowser
object D33: TDowser
object D34: TDowser
object D35: TDowser
object D36: TDowser
object D37: TDowser
object D38: TDowser
object D39: TDowser
object D40: TDowser
object D41: TDowser
object D42: TDowser
object D43: TDowser
object D44: TDowser
object D45: TDowser
object D46: TDowser
object D47: TDowser
object D48: TDowser
object D49: TDowser
object D50: TDowser
object D51: TDowser
object D52: TDowser
object D53: TDowser
object D54: TDowser
object D55: TDowser
object D56: TDowser
object D57: TDowser
object D58: TDowser
object D59: TDowser
object D60: TDowser
object D61: TDowser
object D62: TDowser
object D63: TDowser
object D64: TDowser
object D65: TDowser
object D66: TDowser
object D67: TDowser
object D68: TDowser
object D69: TDowser
object D70: TDowser
object D71: TDowser
object D72: TDowser
object D73: TDowser
object D74: TDowser
object D75: TDowser
object D76: TDowser
object D77: TDowser
object D78: TDowser
object D79: TDowser
object D80: TDowser
object D81: TDowser
object D82: TDowser
object D83: TDowser
object D84: TDowser
object D85: TDowser
object D86: TDowser
object D87: TDowser
object D88: TDowser
object D89: TDowser
object D90: TDowser
object D91: TDowser
object D92: TDowser
object D93: TDowser
object D94: TDowser
object D95: TDowser
object D96: TDowser
object D97: TDowser
object D98: TDowser
object D99: TDowser
object D100: TDowser
object D101: TDowser
object D102: TDowser
object D103: TDowser
object D104: TDowser
object D105: TDowser
object D106: TDowser
object D107: TDowser
object D108: TDowser
object D109: TDowser
object D110: TDowser
object D111: TDowser
object D112: TDowser
object D113: TDowser
object D114: TDowser
object D115: TDowser
object D116: TDowser
object D117: TDowser
object D118: TDowser
object D119: TDowser
object D120: TDowser
object D121: TDowser
object D122: TDowser
object D123: TDowser
object D124: TDowser
object D125: TDowser
object D126: TDowser
object D127: TDowser
object D128: TDowser
object D129: TDowser
object D130: TDowser
object D131: TDowser
object D132: TDowser
object D133: TDowser
object D134: TDowser
object D135: TDowser
object D136: TDowser
object D137: TDowser
object D138: TDowser
object D139: TDowser
object D140: TDowser
object D141: TDowser
object D142: TDowser
object D143: TDowser
object D144: TDowser
object D145: TDowser
object D146: TDowser
object D147: TDowser
object D148: TDowser
object D149: TDowser
object D150: TDowser
object D151: TDowser
object D152: TDowser
object D153: TDowser
object D154: TDowser
object D155: TDowser
object D156: TDowser
object D157: TDowser
object D158: TDowser
object D159: TDowser
object D160: TDowser
object D161: TDowser
object D162: TDowser
object D163: TDowser
object D164: TDowser
object D165: TDowser
object D166: TDowser
object D167: TDowser
object D168: TDowser
object D169: TDowser
object D170: TDowser
object D171: TDowser
object D172: TDowser
object D173: TDowser
object D174: TDowser
object D175: TDowser
object D176: TDowser
object D177: TDowser
object D178: TDowser
object D179: TDowser
object D180: TDowser
object D181: TDowser
object D182: TDowser
object D183: TDowser
object D184: TDowser
object D185: TDowser
object D186: TDowser
object D187: TDowser
object D188: TDowser
object D189: TDowser
object D190: TDowser
object D191: TDowser
object D192: TDowser
object D193: TDowser
object D194: TDowser
object D195: TDowser
object D196: TDowser
object D197: TDowser
object D198: TDowser
object D199: TDowser
object D200: TDowser
object D201: TDowser
object D202: TDowser
object D203: TDowser
object D204: TDowser
object D205: TDowser
object D206: TDowser
object D207: TDowser
object D208: TDowser
object D209: TDowser
object D210: TDowser
object D211: TDowser
object D212: TDowser
object D213: TDowser
object D214: TDowser
object D215: TDowser
object D216: TDowser
object D217: TDowser
object D218: TDowser
object D219: TDowser
object D220: TDowser
object D221: TDowser
object D222: TDowser
object D223: TDowser
object D224: TDowser
object D225: TDowser
object D226: TDowser
object D227: TDowser
object D228: TDowser
object D229: TDowser
object D230: TDowser
object D231: TDowser
object D232: TDowser
object D233: TDowser
object D234: TDowser
object D235: TDowser
object D236: TDowser
object D237: TDowser
object D238: TDowser
object D239: TDowser
object D240: TDowser
object D241: TDowser
object D242: TDowser
object D243: TDowser
object D244: TDowser
object D245: TDowser
object D246: TDowser
object D247: TDowser
object D248: TDowser
object D249: TDowser
object D250: TDowser
object D251: TDowser
object D252: TDowser
object D253: TDowser
object D254: TDowser
object D255: TDowser
object D256: TDowser
object D257: TDowser
object D258: TDowser
object D259: TDowser
object D260: TDowser
object D261: TDowser
object D262: TDowser
object D263: TDowser
object D264: TDowser
object D265: TDowser
object D266: TDowser
object D267: TDowser
object D268: TDowser
object D269: TDowser
object D270: TDowser
object D271: TDowser
object D272: TDowser
object D273: TDowser
object D274: TDowser
object D275: TDowser
object D276: TDowser
object D277: TDowser
object D278: TDowser
object D279: TDowser
object D280: TDowser
object D281: TDowser
object D282: TDowser
object D283: TDowser
object D284: TDowser
object D285: TDowser
object D286: TDowser
object D287: TDowser
object D288: TDowser
object D289: TDowser
object D290: TDowser
object D291: TDowser
object D292: TDowser
object D293: TDowser
object D294: TDowser
object D295: TDowser
object D296: TDowser
object D297: TDowser
object D298: TDowser
object D299: TDowser
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
