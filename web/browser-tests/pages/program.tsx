// The whole program, as main.tsx renders it, over a stand-in for the native side that the check
// puts on window.webkit before this runs (see ../standin.mjs).
import { AppRoot } from '../../src/app/AppRoot';
import { mount } from './mount';

mount(<AppRoot />);
